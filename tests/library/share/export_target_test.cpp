/*
 * Checks the steps of an export to a file: which folder the save dialog starts in, what the dialog
 * asks for, and which path and placement follow from the name chosen there. The last test covers
 * showing a finished package through the opener. Only the folder test touches the disk; the others
 * work on made-up paths.
 */
#include "library/share/export_target.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/fake_opener.h"
#include "library/share/share_sheet.h"
#include "support/temp_dir.h"

namespace tolvarin::share {
namespace {

namespace fs = std::filesystem;

TEST(ExportTarget, ExtensionTable) {
    struct Case {
        const char* chosen;
        ShareFormat format;
        const char* path;
        Placement placement;
    };
    // A chosen name that already ends in the format's extension, in any case, is kept as typed and
    // may be replaced. Any other name gets the extension appended, never swapped, and since that
    // is a path other than the chosen one, files already there are kept.
    const Case cases[] = {
        {"/d/Notes.zip", ShareFormat::Zip, "/d/Notes.zip", Placement::Replace},
        {"/d/Notes.ZIP", ShareFormat::Zip, "/d/Notes.ZIP", Placement::Replace},
        {"/d/Notes", ShareFormat::Zip, "/d/Notes.zip", Placement::KeepOthers},
        {"/d/Notes.txt", ShareFormat::Zip, "/d/Notes.txt.zip", Placement::KeepOthers},
        {"/d/Notes.html", ShareFormat::Zip, "/d/Notes.html.zip", Placement::KeepOthers},
        {"/d/Page.HTML", ShareFormat::Html, "/d/Page.HTML", Placement::Replace},
        {"/d/Page.htm", ShareFormat::Html, "/d/Page.htm.html", Placement::KeepOthers},
        {"/d/Page.\xff", ShareFormat::Html, "/d/Page.\xff.html", Placement::KeepOthers},
        {"/d/.zip", ShareFormat::Zip, "/d/.zip.zip", Placement::KeepOthers},  // a hidden name, no extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const ExportTarget t = export_target(c.chosen, c.format);
        EXPECT_EQ(t.path, fs::path(c.path));
        EXPECT_EQ(t.placement, c.placement);
    }
}

TEST(ExportTarget, DialogAsksWithTheExtensionAndBeforeReplacing) {
    const SaveRequest zip = export_request("Inbox-2026-11-15-1951-meeting", ShareFormat::Zip, "/home/u/Downloads");
    EXPECT_EQ(zip.title, "Export recording");
    EXPECT_EQ(zip.file_name, "Inbox-2026-11-15-1951-meeting.zip");
    EXPECT_EQ(zip.filter_name, "Zip archive");
    EXPECT_EQ(zip.extension, "zip");
    EXPECT_TRUE(zip.confirm_overwrite);
    const SaveRequest html = export_request("n", ShareFormat::Html, "/x");
    EXPECT_EQ(html.file_name, "n.html");
    EXPECT_EQ(html.filter_name, "Web page");
}

TEST(ExportTarget, ExportFolderOrder) {
    tolvarin::test::TempDir dir;
    // Never created, so the next call has to pass over it.
    const fs::path missing = dir / "gone";
    EXPECT_EQ(export_folder(dir.path(), fs::path("/dl"), fs::path("/home"), "/root"), dir.path());
    // The test does not create "/dl" and still expects it: of the candidates only the first has to
    // exist.
    EXPECT_EQ(export_folder(missing, fs::path("/dl"), fs::path("/home"), "/root"), fs::path("/dl"));
    EXPECT_EQ(export_folder(std::nullopt, std::nullopt, fs::path("/home"), "/root"), fs::path("/home"));
    EXPECT_EQ(export_folder(std::nullopt, std::nullopt, std::nullopt, "/root"), fs::path("/root"));
}

TEST(ShareSheet, RevealsThePackageAndNeverFails) {
    tolvarin::test::FakeOpener opener;
    sheet::show(opener, "/cache/share/p.zip");
    EXPECT_EQ(opener.calls().reveals, std::vector<fs::path>{"/cache/share/p.zip"});
    // The second show() has no expectation of its own: the test passes when the call returns, as
    // GoogleTest reports an escaping exception as a failure.
    opener.fail_next(AppError::io("no file manager"));
    sheet::show(opener, "/cache/share/q.zip");
}

}  // namespace
}  // namespace tolvarin::share
