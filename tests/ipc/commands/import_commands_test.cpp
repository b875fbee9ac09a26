#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ipc/commands/dispatch_fixture.h"
#include "library/import/import_info.h"
#include "library/import/made_audio.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;

struct ImportCommands : DispatchFixture {
    fs::path wav(const std::string& name) { return ffmpeg(dir / name, tone(16000, 0.5)); }
    static std::string paths_json(std::initializer_list<fs::path> paths) {
        json::Json list = json::Json::array();
        for (const auto& p : paths) list.push_back(p.string());
        json::Json args = json::Json::object();
        args["paths"] = list;
        return args.dump();
    }
};

TEST_F(ImportCommands, ProbeImportAnswersTheAudioFilesOfTheListInOrder) {
    const fs::path a = wav("b talk.wav");
    const fs::path folder = dir / "picked";
    fs::create_directories(folder / "deeper");
    fs::copy_file(a, folder / "z.wav");
    fs::copy_file(a, folder / "a.wav");
    fs::copy_file(a, folder / "deeper" / "hidden.wav");
    std::ofstream(dir / "notes.txt") << "not audio";

    struct Case {
        const char* name;
        std::string args;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"empty list", R"({"paths":[]})", {}},
        {"only a non-audio file", paths_json({dir / "notes.txt"}), {}},
        {"a folder gives its own files, not its subfolders'", paths_json({folder}), {"a.wav", "z.wav"}},
        {"file then folder, duplicates once", paths_json({a, folder, a}), {"b talk.wav", "a.wav", "z.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Called r = call(d(), "probe_import", c.args);
        ASSERT_TRUE(r.answer.ok) << r.answer.json;
        std::vector<std::string> files;
        for (const auto& candidate : r.body()) {
            files.push_back(fs::path(candidate["path"].get<std::string>()).filename().string());
        }
        EXPECT_EQ(files, c.files);
    }
    EXPECT_FALSE(call(d(), "probe_import", "{}").answer.ok);
}

TEST_F(ImportCommands, TakeImportOffersEmptiesTheOffers) {
    const fs::path a = wav("offered.wav");
    d();
    core->offer_import({a.string()});
    Called first = call(d(), "take_import_offers");
    ASSERT_TRUE(first.answer.ok);
    ASSERT_EQ(first.body().size(), 1u);
    EXPECT_EQ(first.body()[0]["path"], a.string());
    EXPECT_EQ(call(d(), "take_import_offers").answer, (ipc::Answer{true, "[]"}));
}

TEST_F(ImportCommands, ImportRecordingsListsFailedFilesAndRecordsTheSourceFile) {
    const fs::path one = wav("one.wav");
    const fs::path two = wav("two.wav");
    const fs::path broken = dir / "broken.wav";
    std::ofstream(broken) << "RIFF but no audio at all";
    const std::string items = R"([{"path":")" + one.string() + R"(","title":"One","recordedAt":"2024-05-01T09:30"},)" +
                              R"({"path":")" + broken.string() + R"(","title":"Broken","recordedAt":"2024-05-01T09:40"},)" +
                              R"({"path":")" + two.string() + R"(","title":"Two","recordedAt":"2024-05-01T09:50"}])";
    Called r = call(d(), "import_recordings",
                    R"({"request":{"project":"standup","kind":"meeting","language":"auto","items":)" + items + "}}");
    ASSERT_TRUE(r.answer.ok) << r.answer.json;
    json::Json outcome = r.body();
    SCOPED_TRACE(r.answer.json);
    EXPECT_EQ(outcome["folders"].dump(), R"(["20240501-0930","20240501-0950"])");
    ASSERT_EQ(outcome["failed"].size(), 1u);
    EXPECT_EQ(outcome["failed"][0]["file"], "broken.wav");
    const auto info = import::read_info(root() / outcome["project"].get<std::string>() / "20240501-0930");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->source, import::ImportSource::File);
}

TEST_F(ImportCommands, ImportRecordingsRefusesTheRequestBeforeAnyFile) {
    struct Case {
        const char* name;
        const char* request;
        const char* answer;
    };
    const Case cases[] = {
        {"no items", R"({"project":"New","kind":"meeting","language":"auto","items":[]})",
         R"({"code":"import_failed","message":"Choose at least one file to import"})"},
        {"unknown language", R"({"project":"New","kind":"meeting","language":"xx","items":[]})",
         R"({"code":"invalid_language","message":"Choose a language from the list"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Called r = call(d(), "import_recordings", std::string(R"({"request":)") + c.request + "}");
        EXPECT_EQ(r.answer, (ipc::Answer{false, c.answer}));
    }
    EXPECT_EQ(entries(root()), std::vector<std::string>{});  // no project created
}

TEST_F(ImportCommands, SetWatchSavesOrRefusesLeavingTheSettingsAsTheyWere) {
    const fs::path watched = dir / "Import";
    Called set = call(d(), "set_watch", R"({"dir":")" + watched.string() + R"(","on":true,"kind":"brainstorm"})");
    ASSERT_TRUE(set.answer.ok) << set.answer.json;
    EXPECT_EQ(set.body()["watchDir"], watched.string());
    EXPECT_TRUE(fs::is_directory(watched));
    const std::string saved = call(d(), "get_settings").answer.json;

    struct Case {
        const char* name;
        std::string dir;
        const char* answer;
    };
    const Case cases[] = {
        {"relative", "\"Import\"", R"({"code":"io_error","message":"The import folder must be an absolute path"})"},
        {"the library root", "\"" + root().string() + "\"",
         R"({"code":"io_error","message":"Choose a folder outside the Tolvarin folder"})"},
        {"inside the library root", "\"" + (root() / "Inbox" / "in").string() + "\"",
         R"({"code":"io_error","message":"Choose a folder outside the Tolvarin folder"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Called r = call(d(), "set_watch", R"({"dir":)" + c.dir + R"(,"on":false,"kind":"meeting"})");
        EXPECT_EQ(r.answer, (ipc::Answer{false, c.answer}));
        EXPECT_EQ(call(d(), "get_settings").answer.json, saved);
    }

    Called cleared = call(d(), "set_watch", R"({"dir":null,"on":false,"kind":"meeting"})");
    ASSERT_TRUE(cleared.answer.ok) << cleared.answer.json;
    EXPECT_TRUE(cleared.body()["watchDir"].is_null());
    EXPECT_EQ(cleared.body()["watchKind"], "meeting");

    Called offers = call(d(), "set_offer_downloads", R"({"enabled":true})");
    ASSERT_TRUE(offers.answer.ok);
    EXPECT_EQ(offers.body()["offerDownloads"], true);
}

TEST_F(ImportCommands, RevealWatchFolderOpensTheSetFolderEvenWhenNotWatched) {
    EXPECT_EQ(call(d(), "reveal_watch_folder").answer,
              (ipc::Answer{false, R"({"code":"io_error","message":"No import folder is set"})"}));
    const fs::path watched = dir / "Import";
    ASSERT_TRUE(call(d(), "set_watch", R"({"dir":")" + watched.string() + R"(","on":false,"kind":"meeting"})").answer.ok);
    EXPECT_EQ(call(d(), "reveal_watch_folder").answer, (ipc::Answer{true, "null"}));
    EXPECT_EQ(opener->calls().paths, std::vector<fs::path>{watched});
}

TEST_F(ImportCommands, SuggestedWatchFolderLooksForTheCloudDriveUnderHome) {
    EXPECT_EQ(call(d(), "suggested_watch_folder").answer,
              (ipc::Answer{false, R"({"code":"io_error","message":"no home folder"})"}));
    const fs::path home = dir / "home";
    fs::create_directories(home);
    app->home = home;
    EXPECT_EQ(call(d(), "suggested_watch_folder").answer, (ipc::Answer{true, "null"}));
    fs::create_directories(home / "iCloudDrive");
    EXPECT_EQ(call(d(), "suggested_watch_folder").body(), (home / "iCloudDrive" / "Tolvarin Import").string());
    EXPECT_FALSE(fs::exists(home / "iCloudDrive" / "Tolvarin Import"));
}

}  // namespace
}  // namespace tolvarin::test
