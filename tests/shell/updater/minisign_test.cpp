/*
 * Holds signature checking against key pairs and signatures that the minisign command makes while
 * the tests run, so that command must be installed. A signer makes its own key pair; its public
 * key file is parsed into a key, which then verifies signature text against message bytes. The
 * tests compare exact refusal texts, the trusted comment handed back on success with the file name
 * found in it, and the forms in which a public key can be read.
 */
#include "shell/updater/minisign.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/updater/minisign_signer.h"

namespace tolvarin::test {
namespace {

using updater::minisign_verify;
using updater::parse_minisign_key;

// Replaces the trusted comment line of a signature file.
std::string with_comment(std::string signature, const std::string& comment) {
    // The search starts at the first newline because "untrusted comment: " on the first line
    // contains the same words from its third character on; a search from 0 would change that line
    // instead.
    const std::size_t start = signature.find("trusted comment: ", signature.find('\n'));
    const std::size_t end = signature.find('\n', start);
    // Only the text up to the newline changes. The signature lines stay as signed, so what they
    // say about the comment no longer holds.
    return signature.replace(start, end - start, "trusted comment: " + comment);
}

TEST(Minisign, AcceptsOnlyTheSignedBytesUnderTheSignedCommentAndKey) {
    const MinisignSigner signer;
    const MinisignSigner stranger;
    const auto key = parse_minisign_key(signer.public_key_file());
    ASSERT_TRUE(key.has_value()) << key.error();
    // The literal is split after \x7f because a hex escape takes in all hex digits that follow,
    // and the E of ELF is one.
    const std::string package = "\x7f" "ELF the new program";
    std::string flipped = package;
    // Turns the 't' at index 5 (0x74) into 'u' (0x75): one bit differs and the length stays the
    // same.
    flipped[5] ^= 0x01;

    struct Case {
        const char* name;
        std::string signature;
        std::string message;
        std::string error;  // empty: accepted
    };
    // Each sign() call overwrites the signer's message and signature files but returns the
    // signature's text, so the rows don't disturb each other.
    const Case cases[] = {
        {"prehashed", signer.sign(package), package, ""},
        {"legacy", signer.sign(package, MinisignSigner::Form::Legacy), package, ""},
        {"empty package", signer.sign(""), "", ""},
        {"flipped byte", signer.sign(package), flipped, "the package's signature does not match"},
        {"flipped byte, legacy", signer.sign(package, MinisignSigner::Form::Legacy), flipped,
         "the package's signature does not match"},
        {"another key", stranger.sign(package), package, "the package is signed with another key"},
        {"tampered trusted comment", with_comment(signer.sign(package), "timestamp:1 file:other"), package,
         "the signature's trusted comment does not match"},
        {"not a signature", "untrusted comment: x\nnot base64\n", package,
         "the signature is not a minisign signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verified = minisign_verify(*key, c.signature, c.message);
        if (c.error.empty()) {
            EXPECT_TRUE(verified.has_value()) << verified.error();
        } else {
            // Ends the test before error() is read from a result that holds none.
            ASSERT_FALSE(verified.has_value());
            EXPECT_EQ(verified.error(), c.error);
        }
    }
}

TEST(Minisign, AnswersTheTrustedCommentAndTheFileItNames) {
    const MinisignSigner signer;
    const auto key = parse_minisign_key(signer.public_key_file());
    ASSERT_TRUE(key.has_value());
    const std::string comment = "timestamp:1718000000\tfile:tolvarin-1.4.0-linux-x86_64\thashed";
    EXPECT_EQ(minisign_verify(*key, signer.sign("bytes", MinisignSigner::Form::Prehashed, comment), "bytes"), comment);

    struct Case {
        const char* comment;
        std::optional<std::string> file;
    };
    // A field counts only where it begins with "file:", so "myfile:a" names nothing, and two such
    // fields give no name instead of the first one. Blanks after the name are not part of it.
    const Case cases[] = {
        {"timestamp:1718000000\tfile:tolvarin-1.4.0-linux-x86_64\thashed", "tolvarin-1.4.0-linux-x86_64"},
        {"file:tolvarin-1.4.0-linux-aarch64", "tolvarin-1.4.0-linux-aarch64"},
        {"timestamp:1  file:a   ", "a"},
        {"timestamp:1718000000", std::nullopt},
        {"", std::nullopt},
        {"myfile:a", std::nullopt},
        {"file:a file:b", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(updater::signed_file_name(c.comment), c.file);
    }
}

TEST(Minisign, ReadsTheKeyAsAFileAsItsLineOrAsTheBuildSettingsBase64) {
    const MinisignSigner signer;
    const std::string file = signer.public_key_file();
    const std::string line = file.substr(file.find('\n') + 1);
    const auto from_file = parse_minisign_key(file);
    ASSERT_TRUE(from_file.has_value());
    const auto from_line = parse_minisign_key(line);
    ASSERT_TRUE(from_line.has_value());
    EXPECT_EQ(from_line->id, from_file->id);
    EXPECT_EQ(from_line->key, from_file->key);

    // The build setting's placeholder is a key in this form.
    EXPECT_TRUE(updater::parse_minisign_key_base64(
                    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQkEzRTlCMENENDdEQzJEOApSV1RZd24zVURKcyt1bj"
                    "dFQVNVN0E0RjVpc1Y0NDlobHV6R2xycjBNanNRM0o0VGJHSkZJaEpQZgo=")
                    .has_value());
    // Four base64 characters carry at most three bytes, too few for a key, so readable base64
    // alone is not enough.
    EXPECT_FALSE(parse_minisign_key("untrusted comment: x\nRWQ=\n").has_value());
    EXPECT_FALSE(updater::parse_minisign_key_base64("not base64!").has_value());
}

}  // namespace
}  // namespace tolvarin::test
