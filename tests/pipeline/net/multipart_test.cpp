/*
 * Checks the layout of multipart/form-data bodies and the boundary strings that separate their
 * parts. multipart turns a boundary and a list of parts into one body or an error, and the
 * expected bodies are spelled out in full, so a stray line break or header shows up. boundary_from
 * is tested on fixed numbers, boundary by the shape of its results and the absence of repeats.
 */
#include "pipeline/http/multipart.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace tolvarin::http {
namespace {

TEST(Multipart, LaysOutPartsByteForByte) {
    // The explicit length 7 keeps the NUL and the line break after it (4 + 1 + 2 bytes); built
    // from the bare literal, the string would end at the NUL.
    const std::vector<Part> parts = {
        {"model", "whisper-1", std::nullopt, std::nullopt},
        {"file", std::string("RIFF\0\r\n", 7), "chunk 1.m4a", "audio/mp4"},
        {"note", "", std::nullopt, "text/plain"},
    };
    const std::string expected = std::string(
                                     "--B\r\n"
                                     "Content-Disposition: form-data; name=\"model\"\r\n"
                                     "\r\n"
                                     "whisper-1\r\n"
                                     "--B\r\n"
                                     "Content-Disposition: form-data; name=\"file\"; filename=\"chunk 1.m4a\"\r\n"
                                     "Content-Type: audio/mp4\r\n"
                                     "\r\n") +
                                 std::string("RIFF\0\r\n", 7) +
                                 "\r\n"
                                 "--B\r\n"
                                 "Content-Disposition: form-data; name=\"note\"\r\n"
                                 "Content-Type: text/plain\r\n"
                                 "\r\n"
                                 "\r\n"
                                 "--B--\r\n";
    EXPECT_EQ(multipart("B", parts), expected);
}

TEST(Multipart, NoPartsIsOnlyTheClosingLine) { EXPECT_EQ(multipart("xyz", {}), "--xyz--\r\n"); }

// The boundary is refused in the data even without its leading dashes, while a name or file name,
// which sits in the part's headers, may hold it.
TEST(Multipart, RefusesABoundaryInsideData) {
    struct Case {
        const char* name;
        Part part;
        bool ok;
    };
    const Case cases[] = {
        {"in the data", {"file", "a--tolvarin-b", std::nullopt, std::nullopt}, false},
        {"data is the boundary", {"file", "tolvarin-b", std::nullopt, std::nullopt}, false},
        {"only in the name", {"tolvarin-b", "data", std::nullopt, std::nullopt}, true},
        {"only in the file name", {"file", "data", "tolvarin-b.m4a", std::nullopt}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = multipart("tolvarin-b", {c.part});
        EXPECT_EQ(body.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(body.error(), "multipart boundary occurs in a part");
        }
    }
}

TEST(Boundary, MixesTimeAndCounter) {
    // A = lo ^ hi, B = lo ^ (n * 0x9E3779B97F4A7C15).
    EXPECT_EQ(boundary_from(0, 0, 0), "tolvarin-00000000000000000000000000000000");
    // With hi = 1, lo = 0x10 and n = 1, A is 0x10 ^ 1 = 0x11, and B turns the constant's last byte
    // from 0x15 into 0x05.
    EXPECT_EQ(boundary_from(1, 0x10, 1), "tolvarin-00000000000000119e3779b97f4a7c05");
    const std::string same_instant_a = boundary_from(0, 1'700'000'000'000'000'000ULL, 41);
    const std::string same_instant_b = boundary_from(0, 1'700'000'000'000'000'000ULL, 42);
    // The prefix takes 9 characters and A 16, so B starts at 25. The counter enters B alone, which
    // keeps two boundaries of the same instant apart.
    EXPECT_EQ(same_instant_a.substr(0, 25), same_instant_b.substr(0, 25));
    EXPECT_NE(same_instant_a.substr(25), same_instant_b.substr(25));
}

TEST(Boundary, FreshOnesAreWellFormedAndDistinct) {
    const std::regex shape("tolvarin-[0-9a-f]{32}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string b = boundary();
        ASSERT_EQ(b.size(), 41u);
        ASSERT_TRUE(std::regex_match(b, shape)) << b;
        seen.insert(b);
    }
    // The set drops repeats, so its size falls below 1000 as soon as two boundaries are equal.
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(multipart_content_type("tolvarin-x"), "multipart/form-data; boundary=tolvarin-x");
}

}  // namespace
}  // namespace tolvarin::http
