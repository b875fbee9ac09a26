#include "library/watch/audio_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

namespace tolvarin::watch {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

TEST(AudioFiles, RegularAudioFilesDirectlyInsideSortedByName) {
    TempDir dir;
    for (const char* name : {"b.m4a", "a.MP3", "B.wav", "notes.txt", ".hidden.m4a", "~$lock.wav"}) {
        write_file(dir / name, "x");
    }
    fs::create_directory(dir / "folder.m4a");
    fs::create_directory(dir / "sub");
    write_file(dir / "sub" / "deep.m4a", "x");
    fs::create_symlink(dir / "b.m4a", dir / "link.m4a");
    ASSERT_EQ(::mkfifo((dir / "pipe.ogg").c_str(), 0600), 0);
    write_file(dir / "empty.flac", "");

    const std::vector<fs::path> expected{dir / "B.wav", dir / "a.MP3", dir / "b.m4a", dir / "empty.flac"};
    EXPECT_EQ(audio_files(dir.path()), expected);
}

TEST(AudioFiles, NothingFromAFolderThatCannotBeListed) {
    TempDir dir;
    write_file(dir / "file.m4a", "x");
    EXPECT_TRUE(audio_files(dir / "missing").empty());
    EXPECT_TRUE(audio_files(dir / "file.m4a").empty());
}

}  // namespace
}  // namespace tolvarin::watch
