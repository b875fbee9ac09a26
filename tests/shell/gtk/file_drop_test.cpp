/*
 * Checks both halves of a file drop as plain functions, with no window needed: URIs are filtered
 * and decoded into local paths, then paths, position and scale are written as one JSON text.
 */
#include "shell/gtk/file_drop.h"

#include <gtest/gtest.h>

namespace tolvarin::shell {
namespace {

TEST(FileDrop, LocalPathsKeepTheLocalFilesOfAUriListInOrder) {
    const std::vector<std::string> uris{
        "file:///home/ana/Desktop/call%20one.m4a",
        "https://example.com/audio.mp3",
        "file://localhost/tmp/b.wav",
        "file://elsewhere/tmp/c.wav",
        "file:///home/ana/%C3%BC.mp3",
        "not an address",
        "file:///tmp/folder",
    };
    // An empty host and localhost both count as local, while another host, another scheme or plain
    // text is skipped without failing the rest. Escapes become raw bytes, so %C3%BC turns into one
    // two-byte UTF-8 letter.
    EXPECT_EQ(local_paths(uris), (std::vector<std::string>{"/home/ana/Desktop/call one.m4a", "/tmp/b.wav",
                                                           "/home/ana/\xC3\xBC.mp3", "/tmp/folder"}));
}

TEST(FileDrop, ThePayloadCarriesThePathsAndThePositionInPhysicalPixels) {
    struct Case {
        const char* name;
        const char* type;
        std::vector<std::string> paths;
        int x, y, scale;
        const char* json;
    };
    const Case cases[] = {
        {"enter at scale 1", "enter", {"/a.m4a"}, 10, 20, 1,
         R"({"type":"enter","paths":["/a.m4a"],"position":{"x":10,"y":20}})"},
        {"over on a display scaled 2x", "over", {"/a.m4a", "/b"}, 150, 75, 2,
         R"({"type":"over","paths":["/a.m4a","/b"],"position":{"x":300,"y":150}})"},
        {"drop scaled 3x", "drop", {"/a \"b\".m4a"}, 1, 2, 3,
         R"({"type":"drop","paths":["/a \"b\".m4a"],"position":{"x":3,"y":6}})"},
        {"leave", "leave", {}, 0, 0, 2, R"({"type":"leave","paths":[],"position":{"x":0,"y":0}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole text, so key order and spacing count too.
        EXPECT_EQ(file_drop_payload(c.type, c.paths, c.x, c.y, c.scale), c.json);
    }
}

}  // namespace
}  // namespace tolvarin::shell
