/*
 * Checks how a path's extension is read and whether its name counts as audio. A table of paths
 * goes through audio_ext and is_audio_name, and both answers are compared with the row's. No file
 * is made on disk, since the paths are used as plain text.
 */
#include "library/import/audio_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolvarin::import {
namespace {

TEST(AudioNames, ExtensionAndNameRules) {
    struct Case {
        const char* name;
        std::string path;
        // Lower case and without the dot, so TALK.MP3 gives mp3. No value stands both for a
        // missing extension and for one that isn't accepted, such as opus.
        std::optional<std::string> ext;
        // Stricter than ext: ".memo.m4a", "~$memo.wav" and the name that is not UTF-8 have an
        // accepted extension and are still refused.
        bool audio_name;
    };
    const Case cases[] = {
        {"plain", "talk.m4a", "m4a", true},
        {"upper case", "/home/ada/TALK.MP3", "mp3", true},
        {"mixed case", "dir/a.FlAc", "flac", true},
        {"every other accepted extension", "x.aifc", "aifc", true},
        {"m4b", "book.M4B", "m4b", true},
        {"last extension counts", "a.txt.wav", "wav", true},
        {"last extension refused", "a.m4a.txt", std::nullopt, false},
        {"not audio", "notes.txt", std::nullopt, false},
        {"unsupported audio", "voice.opus", std::nullopt, false},
        {"no extension", "README", std::nullopt, false},
        {"trailing dot", "a.", std::nullopt, false},
        {"hidden name without another dot", ".m4a", std::nullopt, false},
        {"hidden name with an extension", ".memo.m4a", "m4a", false},
        {"two leading dots", "..m4a", "m4a", false},
        {"office lock file", "~$memo.wav", "wav", false},
        {"tilde alone is fine", "~memo.wav", "wav", true},
        {"non-ASCII name", "\u00c4rger.ogg", "ogg", true},
        {"non-ASCII letter in the extension", "a.m4\u00c4", std::nullopt, false},
        {"name not UTF-8", "caf\xe9.mp3", "mp3", false},
        {"extension not UTF-8", "a.m\xe9", std::nullopt, false},
        {"dot in a folder name only", "my.m4a/recording", std::nullopt, false},
        {"root", "/", std::nullopt, false},
        {"empty", "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio_ext(c.path), c.ext);
        EXPECT_EQ(is_audio_name(c.path), c.audio_name);
    }
}

}  // namespace
}  // namespace tolvarin::import
