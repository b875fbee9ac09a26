/*
 * Checks the share commands: preview, export through a save dialog, mail draft, share sheet,
 * defaults and HTML for the clipboard. A fixture prepares one recording on disk and points the
 * shell's folders into the temp folder; a command then runs through the dispatcher, and the test
 * reads the files written, the dialog requests and the calls the fake opener logged. Tests read
 * and change the shell's fields under its mutex, which is let go before the next command. The
 * dialog's answer and the cache folder can change between calls, since the dispatcher shares the
 * shell.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core_fixture.h"
#include "fakes/fake_opener.h"
#include "ipc/commands/command_test_support.h"
#include "recording/screenshots/screenshot_list.h"
#include "support/temp_dir.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolder = "20261105-1951";

// One finished recording, Team/20261105-1951, with a summary, a transcript
// and three screenshots; Downloads, home and the cache folder in the temp
// folder.
struct ShareCommands : ::testing::Test, CoreFixture {
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    std::shared_ptr<RecordingShellPorts> app = std::make_shared<RecordingShellPorts>();
    std::unique_ptr<ipc::CommandDispatcher> dispatcher;

    // make() comes first because dir_of_recording() needs root() and the services need core. The
    // shots get the values 1000, 2000 and 3000, in the order of their names.
    ShareCommands() {
        make();
        const fs::path rec = dir_of_recording();
        fs::create_directories(rec);
        write_file(rec / "summary.md", "# Plan\n\nShip it.\n\n![shot](shot-1.png)\n");
        write_file(rec / "transcript.md", "We talked.\n");
        for (int i = 1; i <= 3; ++i) {
            const std::string name = "shot-" + std::to_string(i) + ".png";
            write_file(rec / name, "PNG");
            EXPECT_TRUE(screenshots::append(rec, screenshots::Shot{name, 1000u * i}).has_value());
        }
        app->cache = dir / "cache";
        app->downloads = dir / "Downloads";
        app->home = dir / "home";
        dispatcher = std::make_unique<ipc::CommandDispatcher>(ipc::CommandServices{
            .core = core,
            .app = app,
            .snipper = nullptr,
            .ctl = nullptr,
            .opener = opener,
            .trash = nullptr,
            .capture = nullptr,
        });
    }

    fs::path dir_of_recording() const { return root() / "Team" / kFolder; }
    // Builds the options for the fixture's recording, with the transcript in and the audio out.
    // The text ends in two closing braces, one for opts and one for the outer object, which lets
    // the share sheet test cut the last and add an anchor beside opts.
    static std::string opts(const char* format, bool output = true) {
        return std::string(R"({"opts":{"project":"Team","folder":")") + kFolder + R"(","format":")" + format +
               R"(","output":)" + (output ? "true" : "false") + R"(,"transcript":true,"audio":false}})";
    }
    // Takes the package name from the preview instead of working it out, so the tests don't depend
    // on how it is made up. The preview also allows the screenshot paths on the shell.
    std::string package_name() {
        Called r = call(*dispatcher, "share_preview", std::string(R"({"project":"Team","folder":")") + kFolder + "\"}");
        EXPECT_TRUE(r.answer.ok) << r.answer.json;
        return r.body()["name"].get<std::string>();
    }
};

TEST_F(ShareCommands, PreviewAllowsTheScreenshotsBeforeItAnswers) {
    // The project is asked for as team, while the allowed paths must carry the folder's own
    // spelling, Team.
    Called r = call(*dispatcher, "share_preview", std::string(R"({"project":"team","folder":")") + kFolder + "\"}");
    ASSERT_TRUE(r.answer.ok) << r.answer.json;
    ASSERT_EQ(r.body()["shots"].size(), 3u);
    std::lock_guard lock(app->mutex_);
    EXPECT_EQ(app->allowed, (std::vector<fs::path>{dir_of_recording() / "shot-1.png", dir_of_recording() / "shot-2.png",
                                                   dir_of_recording() / "shot-3.png"}));
}

TEST_F(ShareCommands, TheShareGateAndWritingErrorsAreAnsweredAndLeaveNothing) {
    // The running recording makes its own folder busy; the finished one in the same project is
    // left for the rows that fail for other reasons.
    ASSERT_TRUE(core->start_with("Team", RecordingType::Meeting).has_value());
    const std::string running = *core->status().dir;
    const std::string busy_opts = R"({"opts":{"project":"Team","folder":")" + running +
                                  R"(","format":"zip","output":true,"transcript":true,"audio":true}})";
    // The listed parts are switched off and the shots list is empty, so nothing is chosen for the
    // package; the answer is io_error, not a busy code.
    const std::string nothing = R"({"opts":{"project":"Team","folder":")" + std::string(kFolder) +
                                R"(","format":"zip","output":false,"transcript":false,"audio":false,"shots":[]}})";
    struct Case {
        const char* name;
        const char* command;
        std::string args;
        const char* code;
    };
    const Case cases[] = {
        {"preview while recording", "share_preview", R"({"project":"Team","folder":")" + running + "\"}",
         "recording_busy"},
        {"export while recording", "export_recording", busy_opts, "recording_busy"},
        {"mail while recording", "email_recording", busy_opts, "recording_busy"},
        {"sheet while recording", "share_sheet", busy_opts.substr(0, busy_opts.size() - 1) +
                                                     R"(,"anchor":{"x":1,"y":2,"width":3,"height":4}})",
         "recording_busy"},
        {"no such folder", "share_preview", R"({"project":"Team","folder":"20261105-1999"})", "recording_not_found"},
        {"no such project", "share_preview", std::string(R"({"project":"Nobody","folder":")") + kFolder + "\"}",
         "project_not_found"},
        {"nothing chosen", "email_recording", nothing, "io_error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Called r = call(*dispatcher, c.command, c.args);
        ASSERT_FALSE(r.answer.ok) << r.answer.json;
        EXPECT_EQ(r.body()["code"].get<std::string>(), c.code) << r.answer.json;
    }
    // One check after all rows is enough: a file, dialog or mail link left by any of them would
    // still be there.
    EXPECT_EQ(entries(dir / "Downloads"), std::vector<std::string>{});
    std::lock_guard lock(app->mutex_);
    EXPECT_TRUE(app->save_requests.empty()) << "refused before the dialog";
    EXPECT_TRUE(opener->calls().links.empty());
    (void)core->discard();
}

TEST_F(ShareCommands, ExportWritesWhereTheUserChoseAndRemembersTheFolder) {
    const std::string name = package_name();
    const fs::path out = dir / "Chosen";
    fs::create_directories(out);
    // Two files that must survive: Notes.txt is picked as a target, and Taken.zip.zip would be hit
    // if the extension were added to a name that has it already.
    write_file(out / "Notes.txt", "keep me");
    write_file(out / "Taken.zip.zip", "keep me too");
    struct Case {
        const char* name;
        const char* format;
        std::optional<const char*> chosen;  // none: the user cancels
        std::optional<const char*> written;
    };
    // The extension is added unless the chosen name ends in it, in small or capital letters. Row
    // order matters at the end: Taken.zip is written as picked, then Taken becomes Taken.zip,
    // which now exists, so Taken 2.zip is written. The dialog was answered with Taken, not with
    // the changed name, so the user has not agreed to replace that file.
    const Case cases[] = {
        {"cancelled", "zip", std::nullopt, std::nullopt},
        {"no extension", "zip", "Notes", "Notes.zip"},
        {"upper-case extension kept", "zip", "Notes.ZIP", "Notes.ZIP"},
        {"other extension stays", "zip", "Notes.txt", "Notes.txt.zip"},
        {"html page", "html", "Page", "Page.html"},
        {"appended name never replaces", "zip", "Taken.zip", "Taken.zip"},
        {"appended name taken takes the next", "zip", "Taken", "Taken 2.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(app->mutex_);
            // Emptied in each row so that one request, that of the last row, is left for the check
            // at the end.
            app->save_requests.clear();
            app->save_answer = c.chosen ? std::optional<fs::path>(out / *c.chosen) : std::nullopt;
        }
        // An unset folder counts as an empty path, so the cancelled first row can compare before
        // and after without a special case.
        const std::string before = core->settings().export_dir.value_or(fs::path()).string();
        Called r = call(*dispatcher, "export_recording", opts(c.format));
        ASSERT_TRUE(r.answer.ok) << r.answer.json;
        if (!c.written) {
            EXPECT_EQ(r.answer.json, "null");
            EXPECT_EQ(core->settings().export_dir.value_or(fs::path()).string(), before);
            continue;
        }
        EXPECT_EQ(r.body()["path"].get<std::string>(), (out / *c.written).string());
        EXPECT_TRUE(fs::is_regular_file(out / *c.written));
        EXPECT_EQ(core->settings().export_dir, out);
        EXPECT_EQ(opener->calls().reveals.back(), out / *c.written);
    }
    EXPECT_EQ(read_file(out / "Notes.txt"), "keep me");
    EXPECT_EQ(read_file(out / "Taken.zip.zip"), "keep me too");

    // After an export the next dialog starts in the folder used last.
    std::lock_guard lock(app->mutex_);
    ASSERT_EQ(app->save_requests.size(), 1u);
    const share::SaveRequest& last = app->save_requests.back();
    EXPECT_EQ(last.title, "Export recording");
    EXPECT_EQ(last.folder, out);
    EXPECT_EQ(last.file_name, name + ".zip");
    EXPECT_EQ(last.filter_name, "Zip archive");
    EXPECT_EQ(last.extension, "zip");
    EXPECT_TRUE(last.confirm_overwrite);
}

TEST_F(ShareCommands, ExportDialogStartsInDownloadsAndItsErrorIsAnswered) {
    {
        std::lock_guard lock(app->mutex_);
        // The dialog has three outcomes: a path, nullopt for a cancel, and this error, which must
        // reach the answer with its own message.
        app->save_answer = fail(AppError::io("not a local file"));
    }
    Called r = call(*dispatcher, "export_recording", opts("html"));
    ASSERT_FALSE(r.answer.ok);
    EXPECT_EQ(r.body()["message"].get<std::string>(), "not a local file") << r.answer.json;
    std::lock_guard lock(app->mutex_);
    ASSERT_EQ(app->save_requests.size(), 1u);
    // No export has succeeded yet, so export_dir is unset and the dialog falls back to Downloads;
    // the failure must leave it unset.
    EXPECT_EQ(app->save_requests[0].folder, dir / "Downloads");
    EXPECT_EQ(app->save_requests[0].filter_name, "Web page");
    EXPECT_FALSE(core->settings().export_dir.has_value());
}

// A folder chosen in the dialog that is gone by the time the package is
// written (a drive taken out) is said in words, not as the system's error
// name.
TEST_F(ShareCommands, ExportIntoAFolderThatIsGoneSaysSo) {
    for (const char* format : {"zip", "html"}) {
        SCOPED_TRACE(format);
        {
            std::lock_guard lock(app->mutex_);
            // Gone is never created here, which gives the command the same missing parent as a
            // folder that vanished.
            app->save_answer = std::optional<fs::path>(dir / "Gone" / "Notes");
        }
        Called r = call(*dispatcher, "export_recording", opts(format));
        ASSERT_FALSE(r.answer.ok) << r.answer.json;
        EXPECT_EQ(r.body()["code"].get<std::string>(), "io_error");
        EXPECT_EQ(r.body()["message"].get<std::string>(),
                  "The folder to save in is no longer there; choose another folder and try again");
    }
    // The folder must not be made anew, remembered for the next dialog or shown to the user.
    EXPECT_FALSE(fs::exists(dir / "Gone"));
    EXPECT_FALSE(core->settings().export_dir.has_value());
    EXPECT_TRUE(opener->calls().reveals.empty());
}

TEST_F(ShareCommands, MailDraftsWriteIntoTheExportFolderNeverOverwriting) {
    const std::string name = package_name();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(call(*dispatcher, "email_recording", opts("zip")).answer.ok);
    // The listing puts the second file first because a space sorts before a dot; the reveals below
    // keep the order of writing.
    EXPECT_EQ(entries(dir / "Downloads"), (std::vector<std::string>{name + " 2.zip", name + ".zip"}));
    const FakeOpener::Calls calls = opener->calls();
    ASSERT_EQ(calls.links.size(), 2u);
    EXPECT_TRUE(calls.links[0].starts_with("mailto:")) << calls.links[0];
    EXPECT_EQ(calls.reveals, (std::vector<fs::path>{dir / "Downloads" / (name + ".zip"),
                                                    dir / "Downloads" / (name + " 2.zip")}));

    // An opener that fails is the command's error; the package stays.
    opener->fail_next(AppError::io("no mail program"));
    Called r = call(*dispatcher, "email_recording", opts("html"));
    EXPECT_FALSE(r.answer.ok);
    EXPECT_TRUE(fs::is_regular_file(dir / "Downloads" / (name + ".html")));
}

TEST_F(ShareCommands, ShareSheetStagesOneFileAndShowsItOnTheMainThread) {
    const std::string args = opts("zip").substr(0, opts("zip").size() - 1) +
                             R"(,"anchor":{"x":10.5,"y":20,"width":30,"height":40}})";
    const fs::path staging = dir / "cache" / "share";
    fs::create_directories(staging);
    write_file(staging / "old.zip", "old");
    // Set back two hours so the file counts as stale, while recent.zip keeps its current time;
    // sharing removes the first and leaves the second.
    fs::last_write_time(staging / "old.zip", fs::file_time_type::clock::now() - std::chrono::hours(2));
    write_file(staging / "recent.zip", "recent");

    for (int i = 0; i < 2; ++i) {
        Called r = call(*dispatcher, "share_sheet", args);
        ASSERT_TRUE(r.answer.ok) << r.answer.json;
    }
    const std::string name = package_name();
    // Two shares leave one package, so the second reuses the staged name, where the mail draft
    // would have added a 2.
    EXPECT_EQ(entries(staging), (std::vector<std::string>{name + ".zip", "recent.zip"}));
    EXPECT_TRUE(opener->calls().reveals.empty()) << "shown only by the main-thread job";
    {
        std::lock_guard lock(app->mutex_);
        ASSERT_EQ(app->main_jobs.size(), 2u);
        app->main_jobs[0]();
    }
    EXPECT_EQ(opener->calls().reveals, std::vector<fs::path>{staging / (name + ".zip")});

    struct Case {
        const char* name;
        bool cache;
        bool loop;
        const char* message;
    };
    const Case failures[] = {
        {"no cache folder", false, true, "no cache folder"},
        {"event loop gone", true, false, "event loop gone"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(app->mutex_);
            // Both fields are set in each row, so the cache taken away in the first is back for
            // the second and one cause is tested at a time.
            app->cache = c.cache ? std::optional<fs::path>(dir / "cache") : std::nullopt;
            app->loop_running = c.loop;
        }
        Called r = call(*dispatcher, "share_sheet", args);
        ASSERT_FALSE(r.answer.ok);
        EXPECT_EQ(r.body()["code"].get<std::string>(), "io_error");
        EXPECT_EQ(r.body()["message"].get<std::string>(), c.message) << r.answer.json;
    }
}

TEST_F(ShareCommands, DefaultsAndClipboardHtml) {
    Called saved = call(*dispatcher, "set_share_defaults", R"({"defaults":{"format":"html"}})");
    ASSERT_TRUE(saved.answer.ok) << saved.answer.json;
    EXPECT_EQ(saved.body()["share"]["format"].get<std::string>(), "html");
    EXPECT_EQ(core->settings().share.format, ShareFormat::Html);

    // The raw string keeps the backslashes, so the line breaks reach the JSON decoder as escapes.
    Called html = call(*dispatcher, "formatted_html", R"({"markdown":"Hi <b>there</b>\n\n![s](shot-1.png)\n"})");
    ASSERT_TRUE(html.answer.ok) << html.answer.json;
    const std::string text = html.body().get<std::string>();
    // Markup in the text comes out escaped, and the image is dropped together with its file name.
    EXPECT_NE(text.find("&lt;b&gt;there&lt;/b&gt;"), std::string::npos) << text;
    EXPECT_EQ(text.find("<img"), std::string::npos) << text;
    EXPECT_EQ(text.find("shot-1"), std::string::npos) << text;
}

}  // namespace
}  // namespace tolvarin::test
