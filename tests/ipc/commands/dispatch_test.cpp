#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <map>
#include <stdexcept>

#include "ipc/commands/dispatch_fixture.h"
#include "ipc/commands/command_frame.h"
#include "ipc/commands/command_table.h"
#include "ipc/commands/command_test_support.h"
#include "recording/snip/snipper.h"

namespace tolvarin::test {
namespace {

TEST(CommandTable, OrderAndCountsOfTheRegistry) {
    const auto& table = ipc::command_table();
    ASSERT_EQ(table.size(), 83u);
    EXPECT_EQ(table.front().name, "get_settings");
    EXPECT_EQ(table[13].name, "list_projects");
    EXPECT_EQ(table[57].name, "languages");
    EXPECT_EQ(table.back().name, "set_auto_update");

    std::map<ipc::Runs, int> runs;
    std::vector<std::string_view> sync;
    for (const auto& c : table) {
        ++runs[c.runs];
        if (!c.is_async) sync.push_back(c.name);
    }
    EXPECT_EQ(runs[ipc::Runs::Pool] + runs[ipc::Runs::PoolTwoSteps], 57);
    EXPECT_EQ(runs[ipc::Runs::PoolTwoSteps], 1);
    EXPECT_EQ(runs[ipc::Runs::PoolOn], 6);
    EXPECT_EQ(runs[ipc::Runs::PoolDirect], 4);
    EXPECT_EQ(runs[ipc::Runs::Task], 12);
    EXPECT_EQ(sync, (std::vector<std::string_view>{"snip_session", "snip_ready", "snip_finish", "languages"}));
    for (const auto& c : table) {
        for (auto p : c.params) {
            // Every argument key is one lower-case word.
            EXPECT_TRUE(std::ranges::all_of(p, [](char ch) { return ch >= 'a' && ch <= 'z'; })) << c.name;
        }
    }
}

TEST_F(DispatchFixture, DecodingFollowsTheIpcLayersRules) {
    struct Case {
        const char* name;
        const char* command;
        const char* args;
        bool ok;
        const char* answer;  // exact JSON text, or the prefix of a refusal text
    };
    const Case cases[] = {
        {"missing key", "create_project", "{}", false, "\"command create_project missing required key name\""},
        {"wrong type", "set_project_archived", R"({"name":"A","archived":"yes"})", false,
         "\"invalid args `archived` for command `set_project_archived`: invalid type: string \\\"yes\\\""},
        {"null for a required key", "list_recordings", R"({"project":null})", false,
         "\"invalid args `project` for command `list_recordings`"},
        {"u32 above the range", "snip_ready", R"({"id":4294967296})", false,
         "\"invalid args `id` for command `snip_ready`"},
        {"negative u32", "snip_ready", R"({"id":-1})", false, "\"invalid args `id` for command `snip_ready`"},
        {"u32 with a fraction", "snip_ready", R"({"id":7.0})", false, "\"invalid args `id` for command `snip_ready`"},
        {"largest u32", "snip_ready", R"({"id":4294967295})", true, "null"},
        {"optional absent", "snip_finish", R"({"id":1})", true, "null"},
        {"optional null", "snip_finish", R"({"id":1,"area":null})", true, "null"},
        {"extra key ignored", "list_recordings", R"({"project":"Inbox","more":1})", true, "[]"},
        {"unknown enumeration word", "rewrite_recording", R"({"project":"A","folder":"f","kind":"Meeting"})", false,
         "\"invalid args `kind` for command `rewrite_recording`: unknown variant"},
        {"optional of the wrong type", "reveal_templates", R"({"project":5})", false,
         "\"invalid args `project` for command `reveal_templates`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Called r = call(d(), c.command, c.args);
        ASSERT_TRUE(r.handled);
        EXPECT_EQ(r.answer.ok, c.ok) << r.answer.json;
        if (c.ok) {
            EXPECT_EQ(r.answer.json, c.answer);
        } else {
            EXPECT_TRUE(r.answer.json.starts_with(c.answer)) << r.answer.json;
        }
    }
    EXPECT_EQ(entries(root()), std::vector<std::string>{});  // nothing created by a refused call
}

TEST_F(DispatchFixture, UnknownNamesAreLeftToTheIpcLayer) {
    for (const char* name : {"get_setting", "List_Projects", "list_projects ", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(call(d(), name).handled);
    }
    EXPECT_EQ(ipc::not_found_text("get_setting"), "Command get_setting not found");
}

TEST_F(DispatchFixture, EveryAsynchronousCommandOfTheTableHasItsBody) {
    for (const ipc::CommandEntry& entry : ipc::command_table()) {
        if (entry.is_async) EXPECT_TRUE(d().has_body(entry.name)) << entry.name;
    }
}

TEST_F(DispatchFixture, OptionalNullAndAbsentMeanTheSame) {
    ASSERT_EQ(call(d(), "reveal_templates", "{}").answer, (ipc::Answer{true, "null"}));
    ASSERT_EQ(call(d(), "reveal_templates", R"({"project":null})").answer, (ipc::Answer{true, "null"}));
    const auto calls = opener->calls();
    ASSERT_EQ(calls.paths.size(), 2u);
    EXPECT_EQ(calls.paths[0], calls.paths[1]);
}

void throwing_body(ipc::CommandTask& task) {
    ipc::run_blocking(task.rt, std::move(task.respond), []() -> ipc::Answer { throw std::runtime_error("boom"); });
}

TEST_F(DispatchFixture, AThrowingWorkerAnswersBackgroundTaskFailedAndThePoolGoesOn) {
    d().set_body("get_settings", &throwing_body);
    for (int i = 0; i < 3; ++i) {
        Called r = call(d(), "get_settings");
        EXPECT_FALSE(r.answer.ok);
        EXPECT_EQ(r.answer.json, R"({"code":"io_error","message":"background task failed"})");
    }
    EXPECT_EQ(call(d(), "list_projects").answer, (ipc::Answer{true, "[]"}));
}

TEST_F(DispatchFixture, ABodyThatThrowsBeforeItsWorkStillAnswers) {
    d().set_body("get_settings", [](ipc::CommandTask&) { throw std::runtime_error("before the hand-off"); });
    EXPECT_EQ(call(d(), "get_settings").answer.json, R"({"code":"io_error","message":"background task failed"})");
}

std::latch* g_release = nullptr;

void blocked_body(ipc::CommandTask& task) {
    ipc::run_blocking(task.rt, std::move(task.respond), [] {
        g_release->wait();
        return ipc::Answer{true, "\"released\""};
    });
}

TEST_F(DispatchFixture, BlockedWorkersDelayNeitherLanguagesNorOtherCommands) {
    std::latch release(1);
    g_release = &release;
    d().set_body("get_settings", &blocked_body);
    // More blocked calls than the light pool has threads.
    std::vector<std::future<ipc::Answer>> blocked;
    for (int i = 0; i < 6; ++i) {
        bool handled = false;
        blocked.push_back(call_async(d(), "get_settings", "{}", &handled));
    }
    Called langs = call(d(), "languages");
    EXPECT_TRUE(langs.answer.ok);
    EXPECT_EQ(call(d(), "create_project", R"({"name":"Alpha"})").answer, (ipc::Answer{true, R"(["Alpha"])"}));
    for (auto& f : blocked) EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    release.count_down();
    for (auto& f : blocked) EXPECT_EQ(f.get().json, "\"released\"");
}

TEST_F(DispatchFixture, BodiesAnswerTheOperationsErrorsUnchanged) {
    struct Case {
        const char* name;
        const char* command;
        const char* args;
        const char* answer;
    };
    const Case cases[] = {
        {"Inbox in any case cannot be archived", "set_project_archived", R"({"name":"inbox","archived":true})",
         R"({"code":"invalid_project_name","message":"Inbox can't be archived"})"},
        {"stop while idle", "stop_recording", "{}", R"({"code":"not_recording","message":"No recording is in progress"})"},
        {"discard while idle", "discard_recording", "{}",
         R"({"code":"not_recording","message":"No recording is in progress"})"},
        {"screenshot while idle", "take_screenshot", "{}",
         R"({"code":"not_recording","message":"No recording is in progress"})"},
        {"unknown project", "reveal_templates", R"({"project":"Nowhere"})", R"({"code":"project_not_found")"},
        {"unknown language", "retranscribe_recording", R"({"project":"Inbox","folder":"x","language":"xx"})",
         R"({"code":"invalid_language")"},
    };
    d();
    std::filesystem::create_directories(root() / "Inbox");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Called r = call(d(), c.command, c.args);
        EXPECT_FALSE(r.answer.ok);
        EXPECT_TRUE(r.answer.json.starts_with(c.answer)) << r.answer.json;
    }
    EXPECT_TRUE(app->calls.empty());  // the idle screenshot left the pill alone
    EXPECT_EQ(call(d(), "recording_status").body()["recording"], false);
}

TEST(Languages, SortedByEnglishNameWithExactKeys) {
    ipc::CommandDispatcher d(ipc::CommandServices{});
    Called r = call(d, "languages");
    ASSERT_TRUE(r.answer.ok);
    const json::Json list = r.body();
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list.front().dump(), R"({"code":"af","name":"Afrikaans"})");
    EXPECT_EQ(list.back().dump(), R"({"code":"yo","name":"Yoruba"})");
    EXPECT_EQ(list[14]["code"], "yue");  // between Bulgarian and Catalan
    EXPECT_EQ(list[31]["name"], "Haitian Creole");
    EXPECT_EQ(list[32]["name"], "Hausa");
    EXPECT_EQ(call(d, "languages").answer, r.answer);
}

TEST(SnipCommands, AnswerNullWithoutACaptureAndReachTheWaitingOne) {
    auto snipper = std::make_shared<snip::Snipper>();
    ipc::CommandDispatcher d(ipc::CommandServices{.snipper = snipper});
    EXPECT_EQ(call(d, "snip_session").answer, (ipc::Answer{true, "null"}));
    EXPECT_EQ(call(d, "snip_ready", R"({"id":3})").answer, (ipc::Answer{true, "null"}));

    auto begun = snipper->begin("/tmp/frozen.png");
    Called session = call(d, "snip_session");
    EXPECT_EQ(session.body()["id"], begun.id);
    EXPECT_EQ(call(d, "snip_finish", R"({"id":)" + std::to_string(begun.id) + R"(,"area":{"x":0.1,"y":0.2,"w":0.3,"h":0.4}})")
                  .answer.json,
              "null");
    auto msg = begun.messages.try_recv();
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->kind, snip::Msg::Kind::Finish);
    ASSERT_TRUE(msg->area);
    EXPECT_DOUBLE_EQ(msg->area->h, 0.4);
}

TEST(CommandServicesMissing, AreRefusedWithTheIpcText) {
    ipc::CommandDispatcher d(ipc::CommandServices{});
    Called r = call(d, "list_projects");
    EXPECT_FALSE(r.answer.ok);
    EXPECT_EQ(r.answer.json, "\"state not managed for field `core` on command `list_projects`\"");
}

}  // namespace
}  // namespace tolvarin::test
