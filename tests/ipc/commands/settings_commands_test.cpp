/*
 * Checks the commands that change or read settings, ask for permissions and retry a failed job, by
 * sending JSON through the dispatcher and reading the answer back. The settings tests take two
 * readings around a command: the saved record through get_settings, and the number of statuses in
 * the fake sink, since a refused change may still report one. Arguments that don't decode are
 * answered with plain text, while a refused change or retry gives a record with a code. The
 * permission test calls make() afresh for each row.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/pipeline_state/pipeline_state.h"
#include "ipc/commands/dispatch_fixture.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;

struct SettingsCommands : DispatchFixture {
    std::size_t reports() const { return fake.sink->statuses().size(); }
    json::Json saved() { return call(d(), "get_settings").body(); }
};

TEST_F(SettingsCommands, SetLastAndSetRootAreRefusedWhileRecordingAndStillReport) {
    const fs::path other = dir / "Other Library";
    // dump() escapes the path, which a string put together by hand would not.
    const std::string set_root_args = json::Json{{"root", other.string()}}.dump();
    ASSERT_TRUE(call(d(), "start_recording").answer.ok);
    const json::Json before = saved();

    struct Case {
        const char* name;
        const char* command;
        std::string args;
    };
    const Case cases[] = {
        {"set_last", "set_last", R"({"project":"Beta","kind":"prompt"})"},
        {"set_root", "set_root", set_root_args},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken again in each row, as the refused command of the row before has already added a
        // report of its own.
        const std::size_t reported = reports();
        Called r = call(d(), c.command, c.args);
        ASSERT_FALSE(r.answer.ok);
        EXPECT_EQ(r.body()["code"], "already_recording");
        EXPECT_EQ(r.body()["message"], "A recording is already in progress");
        EXPECT_EQ(reports(), reported + 1);
        EXPECT_EQ(saved(), before);
    }
    // Checked before the root is changed for real below: a refused set_root must not have made the
    // folder.
    EXPECT_FALSE(fs::exists(other));

    // Once stopped, both go through: the flag and the lock were given back.
    ASSERT_TRUE(call(d(), "stop_recording").answer.ok);
    Called last = call(d(), "set_last", R"({"project":"Beta","kind":"prompt"})");
    ASSERT_TRUE(last.answer.ok) << last.answer.json;
    EXPECT_EQ(last.body()["lastProject"], "Beta");
    EXPECT_EQ(last.body()["lastType"], "prompt");

    Called root = call(d(), "set_root", set_root_args);
    ASSERT_TRUE(root.answer.ok) << root.answer.json;
    // The answer holds the resolved path, so the expected one is passed through canonical() too;
    // that throws unless the folder exists, which the successful set_root sees to.
    EXPECT_EQ(root.body()["root"], fs::canonical(other).string());
    // The new root gets its templates; nothing of the old one comes along.
    EXPECT_TRUE(fs::exists(other / ".templates" / "meeting.md"));
    EXPECT_FALSE(fs::exists(other / "Inbox"));
}

TEST_F(SettingsCommands, EachSettingsChangeAnswersTheSavedRecordAndReports) {
    const std::string nested = (dir / "made" / "on" / "demand").string();
    struct Case {
        const char* name;
        const char* command;
        std::string args;
        const char* field;       // checked in the answer on success
        json::Json value;        // its expected value, or the error code
        bool ok;
        bool reported;
    };
    // Changes add up from row to row, which is why the record is read again before each. Whether a
    // refusal reports depends on the command and the error: the project name a/b adds one status,
    // the language DE adds none. Language codes are matched exactly, so capitals, a leading blank
    // and Auto are all refused.
    const Case cases[] = {
        {"last project kept as typed", "set_last", R"({"project":"Team sync","kind":"brainstorm"})", "lastProject",
         "Team sync", true, true},
        {"last project breaking the name rules", "set_last", R"({"project":"a/b","kind":"meeting"})", nullptr,
         "invalid_project_name", false, true},
        {"relative root", "set_root", R"({"root":"relative/lib"})", nullptr, "invalid_root", false, true},
        {"missing root parents are made", "set_root", json::Json{{"root", nested}}.dump(), "root", nested, true, true},
        {"screenshot preferences", "set_screenshot_prefs", R"({"placement":"end","links":"path"})",
         "screenshotPlacement", "end", true, true},
        {"automatic updates off", "set_auto_update", R"({"enabled":false})", "autoUpdate", false, true, true},
        {"language code", "set_language", R"({"language":"de"})", "language", "de", true, true},
        {"language in capitals", "set_language", R"({"language":"DE"})", nullptr, "invalid_language", false, false},
        {"language with a blank", "set_language", R"({"language":" de"})", nullptr, "invalid_language", false,
         false},
        {"auto only in lower case", "set_language", R"({"language":"Auto"})", nullptr, "invalid_language", false,
         false},
        {"switch to local transcription without its files", "set_pipeline_settings",
         R"({"input":{"transcription":"whisper","transformProvider":"claude","ollamaBaseUrl":"http://127.0.0.1:11434","ollamaModel":"llama3.2"}})",
         nullptr, "whisper_model_missing", false, true},
        {"invalid Ollama address", "set_pipeline_settings",
         R"({"input":{"transcription":"openai","transformProvider":"ollama","ollamaBaseUrl":"ftp://x","ollamaModel":"llama3.2"}})",
         nullptr, "invalid_ollama_url", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json::Json before = saved();
        const std::size_t reported = reports();
        Called r = call(d(), c.command, c.args);
        ASSERT_EQ(r.answer.ok, c.ok) << r.answer.json;
        // field is null in the refused rows, so it is read in this branch alone; in the other one
        // value holds the error code.
        if (c.ok) {
            EXPECT_EQ(r.body()[c.field], c.value);
            // The whole record is compared, so a command that answers a value it didn't store is
            // caught.
            EXPECT_EQ(r.body(), saved());
        } else {
            EXPECT_EQ(r.body()["code"], c.value);
            EXPECT_EQ(saved(), before);
        }
        EXPECT_EQ(reports(), reported + (c.reported ? 1 : 0));
    }
}

TEST_F(SettingsCommands, ArgumentsAreDecodedStrictlyBeforeAnyWork) {
    // Called once before the count is read, so anything done on first use falls outside the
    // measured part.
    d();
    const std::size_t reported = reports();
    struct Case {
        const char* command;
        const char* args;
    };
    // The rows break decoding in different ways: a missing field, a name outside the known set, a
    // number or string where another type belongs. The command still counts as handled, since its
    // name is known, but no status follows, unlike the project name a/b, which decodes and is
    // refused later.
    const Case cases[] = {
        {"set_last", R"({"project":"Beta"})"},
        {"set_last", R"({"project":"Beta","kind":"lecture"})"},
        {"set_screenshot_prefs", R"({"placement":"inline","links":3})"},
        {"set_auto_update", R"({"enabled":"yes"})"},
        {"set_api_key", R"({"provider":"mistral","key":"0123456789"})"},
        {"request_permission", R"({"kind":"camera"})"},
        {"set_proxy", R"({"input":{"mode":"manual"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        Called r = call(d(), c.command, c.args);
        ASSERT_TRUE(r.handled);
        EXPECT_FALSE(r.answer.ok);
        // The IPC layer's own text, not an error record.
        EXPECT_TRUE(r.body().is_string()) << r.answer.json;
    }
    EXPECT_EQ(reports(), reported);
}

TEST_F(SettingsCommands, PermissionRequestAsksOnlyAMicrophoneNeverAskedAndAnswersTheStateAfterwards) {
    struct Case {
        const char* name;
        MicAuthorization state;
        std::optional<MicAuthorization> after_prompt;
        const char* before;
        const char* after;
        int prompts;
    };
    // after_prompt is set just for NotDetermined, the one state where a prompt is expected.
    // Restricted and Denied are both answered as denied.
    const Case cases[] = {
        {"never asked, user allows", MicAuthorization::NotDetermined, MicAuthorization::Authorized, "notAsked",
         "granted", 1},
        {"never asked, user refuses", MicAuthorization::NotDetermined, MicAuthorization::Denied, "notAsked", "denied",
         1},
        {"denied before", MicAuthorization::Denied, std::nullopt, "denied", "denied", 0},
        {"restricted", MicAuthorization::Restricted, std::nullopt, "denied", "denied", 0},
        {"granted before", MicAuthorization::Authorized, std::nullopt, "granted", "granted", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The new permission fake must be in place before make(), and the old dispatcher gone
        // before the next d(), so that a row doesn't run against the state of the row before.
        dispatcher.reset();
        fake.mic_permission = std::make_shared<FakeMicPermission>(c.state, c.after_prompt);
        make();
        Called status = call(d(), "permissions_status");
        ASSERT_TRUE(status.answer.ok) << status.answer.json;
        EXPECT_EQ(status.body()["microphone"], c.before);
        // Linux has no screen permission to ask for; the session decides.
        EXPECT_TRUE(status.body()["screenRecording"].is_string()) << status.answer.json;

        Called asked = call(d(), "request_permission", R"({"kind":"microphone"})");
        ASSERT_TRUE(asked.answer.ok) << asked.answer.json;
        EXPECT_EQ(asked.body()["microphone"], c.after);
        // The fake is new in each row, so the count covers the status query as well: reading the
        // state must not prompt. For a microphone never asked, the total is 1.
        EXPECT_EQ(fake.mic_permission->requests(), c.prompts);

        Called screen = call(d(), "request_permission", R"({"kind":"screenRecording"})");
        ASSERT_TRUE(screen.answer.ok) << screen.answer.json;
        EXPECT_EQ(screen.body()["screenRecording"], status.body()["screenRecording"]);
    }
}

TEST_F(SettingsCommands, RetryPipelineQueuesTheJobOrSaysWhyNot) {
    make();
    const fs::path rec = root() / "Team" / "20250314-0930";
    fs::create_directories(rec);
    write_file(rec / "transcript.md", "# Transcript\n\nHello.\n");
    // A failed state and a transcript are written straight to disk, so no recording or processing
    // has to run first to get a folder that can be retried.
    PipelineState failed;
    failed.stage = PipelineStage::Failed;
    failed.kind = RecordingType::Brainstorm;
    failed.error_code = "network";
    ASSERT_TRUE(pipeline_state::write_state(rec, failed).has_value());

    Called queued = call(d(), "retry_pipeline", R"({"project":"Team","folder":"20250314-0930"})");
    ASSERT_TRUE(queued.answer.ok) << queued.answer.json;
    EXPECT_EQ(queued.answer.json, "null");
    EXPECT_TRUE(core->in_flight(rec));

    // The same request again: the first one put the folder in flight, so the answer turns from
    // null to pipeline_busy. The folder ending in 0931 was never created.
    Called busy = call(d(), "retry_pipeline", R"({"project":"Team","folder":"20250314-0930"})");
    EXPECT_EQ(busy.body()["code"], "pipeline_busy");
    Called missing = call(d(), "retry_pipeline", R"({"project":"Team","folder":"20250314-0931"})");
    EXPECT_EQ(missing.body()["code"], "recording_not_found");
}

TEST(AppInfoCommand, AnswersTheConfiguredNameAndVersionOnlyWithTheShell) {
    ipc::CommandDispatcher with_shell(ipc::CommandServices{
        .app = std::make_shared<RecordingShellPorts>(),
        .app_info = ipc::AppInfo{"Tolvarin", "0.11.1"},
    });
    EXPECT_EQ(call(with_shell, "app_info").answer, (ipc::Answer{true, R"({"name":"Tolvarin","version":"0.11.1"})"}));

    ipc::CommandDispatcher without(ipc::CommandServices{});
    Called refused = call(without, "app_info");
    EXPECT_FALSE(refused.answer.ok);
    EXPECT_EQ(refused.body(), "state not managed for field `app` on command `app_info`");
}

}  // namespace
}  // namespace tolvarin::test
