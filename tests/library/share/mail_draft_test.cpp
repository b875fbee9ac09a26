/*
 * Checks the text of a mail draft and the mailto link that carries it. mail_body() puts the
 * heading before the notes without their screenshots, and mailto() cleans the subject, then trims,
 * shortens and encodes the body. The limit on the body counts encoded bytes, so the expected
 * lengths depend on how characters are escaped.
 */
#include "library/share/mail_draft.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvarin::share {
namespace {

constexpr std::string_view kPrefix = "mailto:?subject=S&body=";

TEST(MailDraft, EncodeComponent) {
    EXPECT_EQ(encode_component("Az09-._~"), "Az09-._~");
    // Escapes are per UTF-8 byte, so the one character "…" takes nine; a space is %20, not "+".
    EXPECT_EQ(encode_component("a b&c\r\n…/?="), "a%20b%26c%0D%0A%E2%80%A6%2F%3F%3D");
}

TEST(MailDraft, Mailto) {
    struct Case {
        const char* name;
        std::string subject;
        std::string body;
        std::string expected;
    };
    // "a" encodes to itself, so this is 1600 encoded bytes, the most that stays whole.
    const std::string exact(1600, 'a');
    // In the case cut at a space, 1000 + 3 + 600 = 1603 encoded bytes are too many although the
    // body has 1601 characters.
    const Case cases[] = {
        {"ampersand in the subject", "Q&A", "x", "mailto:?subject=Q%26A&body=x"},
        {"control characters in the subject become spaces", "Team\r\nBcc: x@y\tnotes\x7f", "x",
         "mailto:?subject=Team%20%20Bcc%3A%20x%40y%20notes%20&body=x"},
        {"next line in the subject", "a\xC2\x85" "b", "x", "mailto:?subject=a%20b&body=x"},
        {"accents in the subject stay", "Caf\xC3\xA9", "x", "mailto:?subject=Caf%C3%A9&body=x"},
        {"line feed as CRLF", "S", "a\nb", std::string(kPrefix) + "a%0D%0Ab"},
        {"CRLF kept once", "S", "a\r\nb", std::string(kPrefix) + "a%0D%0Ab"},
        {"trimmed", "S", " \n a \n", std::string(kPrefix) + "a"},
        {"empty body", "S", "", std::string(kPrefix)},
        {"exactly at the limit", "S", exact, std::string(kPrefix) + exact},
        {"one unbroken word past it", "S", exact + "a", std::string(kPrefix) + "%E2%80%A6"},
        {"cut at a space", "S", std::string(1000, 'a') + " " + std::string(600, 'b'),
         std::string(kPrefix) + std::string(1000, 'a') + "%E2%80%A6"},
        {"cut at a line break, trailing break trimmed", "S", std::string(1000, 'a') + "\n" + std::string(600, 'b'),
         std::string(kPrefix) + std::string(1000, 'a') + "%E2%80%A6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mailto(c.subject, c.body), c.expected);
    }
}

TEST(MailDraft, ShortenedBodyStaysWithinTheLimit) {
    std::string body;
    // 2000 characters, but 7 encoded bytes for each "word ", so about 2800 in all.
    for (int i = 0; i < 400; ++i) body += "word ";
    const std::string url = mailto("S", body);
    const std::string encoded = url.substr(kPrefix.size());
    EXPECT_LE(encoded.size(), kMaxEncodedBody);
    // The cut must leave a whole word, with no space or part of an escape before the ellipsis.
    EXPECT_TRUE(encoded.ends_with("word%E2%80%A6")) << encoded.substr(encoded.size() - 30);
}

TEST(MailDraft, Body) {
    EXPECT_EQ(mail_body("Team · Meeting", std::nullopt), "Team · Meeting");
    // Both the bare file name and the image go, and the empty lines around the name close up to
    // one.
    EXPECT_EQ(mail_body("H", std::string("\n# Sum\n\nshot-00m01s.png\n\ntext ![shot-a.png](shot-a.png)\n\n")),
              "H\n\n# Sum\n\ntext");
}

}  // namespace
}  // namespace tolvarin::share
