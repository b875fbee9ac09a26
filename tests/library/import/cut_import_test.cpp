/*
 * Builds a project with one recording folder in it, calls remove_cut_import on that folder and
 * checks what is left on disk. A row gives the files to put in the folder and at most one oddity.
 * The order of the steps matters: content and links are in place before the project is opened,
 * while the swap of the project itself comes between the opening and the call.
 */
#include "library/import/cut_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/import/import_file.h"
#include "recording/encoder/finish_fragmented.h"
#include "recording/recorder/recorder.h"
#include "support/temp_dir.h"

namespace tolvarin::import {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Only a folder an import was cut short in goes; whatever else a recording
// folder holds keeps it, and nothing outside the folder is touched.
TEST(RemoveCutImport, OnlyWhatACutImportLeavesIsRemoved) {
    const std::string importing(kImportingName);
    // Computed with the encoder's own function rather than spelled out, so the row keeps matching
    // if the naming changes.
    const std::string finishing = recording::encoder::finishing_path(importing).string();
    const std::string recorder_partial(recording::recorder::kPartialName);
    enum class Odd { None, LinkUnderTheName, FolderUnderTheName, FolderIsALink, ProjectSwappedOnceOpened };
    struct Case {
        const char* name;
        std::vector<std::string> files;
        Odd odd;
        bool removed;
    };
    const Case cases[] = {
        {"the audio being written", {importing}, Odd::None, true},
        {"the audio and its finishing file", {importing, finishing}, Odd::None, true},
        {"an empty folder", {}, Odd::None, false},
        {"finished audio beside it", {importing, "audio.m4a"}, Odd::None, false},
        {"a recording's partial file beside it", {importing, recorder_partial}, Odd::None, false},
        {"a file of the user beside it", {importing, "notes.txt"}, Odd::None, false},
        {"a link under the importing name", {}, Odd::LinkUnderTheName, false},
        {"a folder under the importing name", {}, Odd::FolderUnderTheName, false},
        {"the recording folder swapped for a link", {}, Odd::FolderIsALink, false},
        // The project's own cut import goes, wherever the project went.
        {"the project swapped for a link once opened", {importing}, Odd::ProjectSwappedOnceOpened, true},
    };
    const std::string name = "20250101-1200";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path folder = dir / "Inbox" / name;
        // Outside the project, a folder of the same name as its cut import.
        const fs::path outside = dir / "outside" / name;
        fs::create_directories(folder);
        fs::create_directories(outside);
        for (const std::string& file : c.files) write_file(folder / file, "bytes");
        // The same content makes the first row's folder removable, so a removal that followed a
        // link to here would delete it and fail the last check.
        write_file(outside / importing, "bytes");
        if (c.odd == Odd::LinkUnderTheName) fs::create_symlink(outside / importing, folder / importing);
        if (c.odd == Odd::FolderUnderTheName) fs::create_directory(folder / importing);
        if (c.odd == Odd::FolderIsALink) {
            // fs::remove takes a folder away only when it is empty, which is why this row lists no
            // files.
            fs::remove(folder);
            fs::create_directory_symlink(outside, folder);
        }
        auto project = atomic::Folder::open(dir / "Inbox");
        ASSERT_TRUE(project.has_value());
        if (c.odd == Odd::ProjectSwappedOnceOpened) {
            // The handle opened above stays with the renamed directory, while the path Inbox now
            // leads outside. The cut import to be removed is therefore the one under Moved.
            fs::rename(dir / "Inbox", dir / "Moved");
            fs::create_directory_symlink(dir / "outside", dir / "Inbox");
            folder = dir / "Moved" / name;
        }
        EXPECT_EQ(remove_cut_import(*project, name), c.removed);
        // symlink_status does not follow links, so a link standing in for the folder counts as
        // still there by itself.
        EXPECT_EQ(fs::exists(fs::symlink_status(folder)), !c.removed);
        EXPECT_TRUE(fs::is_directory(folder.parent_path()));
        EXPECT_TRUE(fs::exists(outside / importing));
    }
}

}  // namespace
}  // namespace tolvarin::import
