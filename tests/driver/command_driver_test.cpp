/*
 * Runs the driver as a separate process on a temporary folder and checks the JSON lines it prints
 * and the files it leaves. Most tests send a batch of requests with drive() and pick out the
 * answers with answer_lines(), which come in request order; the import test keeps a LiveDriver
 * open because it has to poll. State passes from one run to the next only through the library and
 * configuration folders, so a second run shows what was really saved. Sizes are asserted before
 * answers are indexed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json.h"
#include "driver/driver_process.h"
#include "recording/screenshots/screenshot_list.h"
#include "library/import/made_audio.h"
#include "support/fake_anthropic_server.h"
#include "support/fake_openai_server.h"
#include "support/temp_dir.h"

namespace tolvarin::test {
namespace {

// Takes one recording from start to stop in a first run, then reads its documents in a second run
// that knows it only from disk.
TEST(CommandDriver, CreateStartStopListAndRead) {
    TempDir dir;
    std::filesystem::create_directories(dir / "Library");
    auto lines = drive(dir, {
                                R"({"cmd":"create_project","args":{"name":"Alpha"}})",
                                R"({"cmd":"start_recording"})",
                                R"({"cmd":"recording_status","args":{}})",
                                R"({"cmd":"stop_recording"})",
                                R"({"cmd":"stop_recording"})",
                                R"({"cmd":"list_recordings","args":{"project":"Inbox"}})",
                                R"({"cmd":"get_setting"})",
                            });
    auto a = answer_lines(lines);
    // Seven requests must give seven answers; a fatal check, since the lines below index up to
    // a[6]. Events are in lines but not in a.
    ASSERT_EQ(a.size(), 7u) << json::Json(lines).dump();
    // The answer to create_project is the list of project names, here just the new one.
    EXPECT_EQ(a[0]["value"], json::Json::parse(R"(["Alpha"])")) << a[0].dump();
    ASSERT_TRUE(a[1]["ok"]) << a[1].dump();
    EXPECT_EQ(a[1]["value"]["recording"], true);
    // start_recording was sent without arguments, so the recording goes to Inbox and not to the
    // project just created.
    EXPECT_EQ(a[1]["value"]["project"], "Inbox");
    EXPECT_EQ(a[2]["value"]["recording"], true);
    ASSERT_TRUE(a[3]["ok"]) << a[3].dump();
    const std::string audio = a[3]["value"]["path"];
    EXPECT_TRUE(audio.ends_with("/audio.m4a")) << audio;
    // The second stop finds no recording running and is answered with an error, after which the
    // driver goes on to the next request.
    EXPECT_EQ(a[4]["error"]["code"], "not_recording");
    ASSERT_TRUE(a[5]["ok"]) << a[5].dump();
    ASSERT_EQ(a[5]["value"].size(), 1u);
    const std::string folder = a[5]["value"][0]["folder"];
    // The path ends in <folder>/audio.m4a, so the parent's file name must equal the folder that
    // list_recordings reports.
    EXPECT_EQ(std::filesystem::path(audio).parent_path().filename(), folder);
    // An unknown command has a plain string as its error, whereas the core's errors are objects
    // with a code, as in a[4].
    EXPECT_EQ(a[6]["error"], "Command get_setting not found");

    bool saw_status = false;
    // Answer lines have no "event" key, so the lookup falls back to an empty string and skips
    // them.
    for (const auto& l : lines) saw_status |= l.value("event", "") == "recording-status";
    EXPECT_TRUE(saw_status);

    // The document, once the job (which the driver never runs) would have
    // written it.
    {
        // The inner scope closes the stream, so the text is on disk before the next driver starts.
        std::ofstream t(dir / "Library" / "Inbox" / folder / "transcript.md");
        t << "# Transcript\n\nHello there.\n";
    }
    // The folder name is known only at run time, so it is spliced between two raw strings; the
    // second one starts by closing the JSON string around it.
    auto read = answer_lines(drive(dir, {
                                       R"({"cmd":"read_recording_file","args":{"project":"Inbox","folder":")" +
                                           folder + R"(","doc":"transcript"}})",
                                       R"({"cmd":"read_recording_file","args":{"project":"Inbox","folder":")" +
                                           folder + R"(","doc":"output"}})",
                                       R"({"cmd":"create_project","args":{}})",
                                   }));
    ASSERT_EQ(read.size(), 3u);
    ASSERT_TRUE(read[0]["ok"]) << read[0].dump();
    EXPECT_NE(read[0]["value"].dump().find("Hello there."), std::string::npos) << read[0].dump();
    // No output document was written, so asking for it gives an error code and not an empty text.
    EXPECT_EQ(read[1]["error"]["code"], "document_not_found") << read[1].dump();
    // A missing argument is reported as a plain string, like an unknown command, and not as an
    // object with a code.
    EXPECT_EQ(read[2]["error"], "command create_project missing required key name");
}

// The settings window's shortcut, login-item and welcome commands, saved
// across two runs of the program as the real settings file and autostart
// entry.
TEST(CommandDriver, ShortcutsLoginItemAndWelcomeAreSaved) {
    TempDir dir;
    std::filesystem::create_directories(dir / "Library");
    // Order matters here: Control+Shift+S clashes with the screenshot shortcut in force at the
    // start, so it is tried before set_screenshot_shortcut changes that to Alt+S.
    auto first = answer_lines(drive(dir,
                               {
                                   R"({"cmd":"set_shortcut","args":{"accelerator":"Alt+F9"}})",
                                   R"({"cmd":"set_shortcut","args":{"accelerator":" Control+Shift+S "}})",
                                   R"({"cmd":"set_shortcut","args":{"accelerator":" Alt+Space "}})",
                                   R"({"cmd":"set_screenshot_shortcut","args":{"accelerator":"Alt+S"}})",
                                   R"({"cmd":"set_autostart","args":{"enabled":true}})",
                                   R"({"cmd":"set_hot_corner","args":{"cfg":{"enabled":true,"corner":"top-right","modifier":"ctrl"}}})",
                                   R"({"cmd":"finish_welcome"})",
                               },
                               "--taken Alt+F9"));
    ASSERT_EQ(first.size(), 7u);
    // Alt+F9 is refused because --taken marks it as held elsewhere; the later Alt+Space shows that
    // a refusal does not block the next attempt.
    EXPECT_EQ(first[0]["error"]["message"], "Could not register Alt+F9: another app may be using it");
    // The request had spaces around the combination and the message has none, so it is trimmed
    // before the comparison. The same goes for " Alt+Space " in the next answer.
    EXPECT_EQ(first[1]["error"]["message"], "Control+Shift+S is already the screenshot shortcut");
    EXPECT_EQ(first[2]["value"], json::Json::parse(R"({"accelerator":"Alt+Space","registered":true,"error":null,"way":"hotkey","command":null})"));
    // Here registered is false while error is null: the combination is accepted, and the second
    // run finds it saved, but this answer does not count it as registered.
    EXPECT_EQ(first[3]["value"], json::Json::parse(R"({"accelerator":"Alt+S","registered":false,"error":null,"way":"hotkey","command":null})"));
    EXPECT_EQ(first[4]["value"], true);
    EXPECT_EQ(first[5]["value"]["config"]["corner"], "top-right");
    EXPECT_EQ(first[6]["value"], nullptr);
    // The login item is an ordinary file under --config, which is how the second run can report it
    // as on.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "config" / "autostart" / "tolvarin.desktop"));

    // A new process with a new shortcut table and no --taken; whatever it reports comes from
    // settings.json and the autostart folder.
    auto second = answer_lines(drive(dir, {
                                         R"({"cmd":"shortcut_status"})",
                                         R"({"cmd":"screenshot_shortcut_status"})",
                                         R"({"cmd":"autostart_status"})",
                                         R"({"cmd":"hot_corner_status"})",
                                     }));
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[0]["value"]["accelerator"], "Alt+Space");
    // Nothing in this run asks for the shortcut, so it is registered because the driver starts its
    // shortcut manager with the saved one.
    EXPECT_EQ(second[0]["value"]["registered"], true);
    EXPECT_EQ(second[1]["value"]["accelerator"], "Alt+S");
    EXPECT_EQ(second[2]["value"], true);
    EXPECT_EQ(second[3]["value"]["config"],
              json::Json::parse(R"({"enabled":true,"corner":"top-right","modifier":"ctrl"})"));
    // No request in this test reads the result of finish_welcome back, so the flag is looked up in
    // the settings file itself.
    std::ifstream saved(dir / "config" / "settings.json");
    const std::string settings((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(json::parse(settings).value_or(json::Json())["onboarded"], true) << settings;
}

// The driver's pipeline never runs its jobs, so the recording it makes is
// busy for sharing while that driver runs; a second driver (no job queued)
// can share it. The documents come from a finished recording written into
// the library beside it.
TEST(CommandDriver, RecordThenShareAsHtmlAndZip) {
    TempDir dir;
    const std::filesystem::path rec = dir / "Library" / "Team" / "20261105-1951";
    std::filesystem::create_directories(rec);
    write_file(rec / "summary.md", "# Plan\n\nShip it.\n\n![shot](shot-1.png)\n");
    write_file(rec / "transcript.md", "We talked.\n");
    write_file(rec / "shot-1.png", "PNG");
    // The image file and the link in the summary are already there; this adds the shot to the
    // recording's own screenshot list as well.
    ASSERT_TRUE(screenshots::append(rec, screenshots::Shot{"shot-1.png", 1000}).has_value());
    const std::filesystem::path out = dir / "Exported";
    std::filesystem::create_directories(out);

    auto recorded = answer_lines(drive(dir, {R"({"cmd":"start_recording"})", R"({"cmd":"stop_recording"})"}));
    ASSERT_EQ(recorded.size(), 2u);
    ASSERT_TRUE(recorded[1]["ok"]) << recorded[1].dump();
    // The answer gives the path of the audio file, so the recording's folder name is the last part
    // of its parent.
    const std::string made = std::filesystem::path(recorded[1]["value"]["path"].get<std::string>())
                                 .parent_path().filename().string();
    // Left open after "format": so that each request can add its own value. With "html"}}}
    // appended, the three braces close opts, args and the request.
    const std::string opts = R"({"project":"Team","folder":"20261105-1951","output":true,"transcript":true,)"
                             R"("audio":false,"format":)";
    // The single quotes keep the path in one piece as an argument. It has no extension, which the
    // zip check below relies on.
    auto shared = answer_lines(drive(
        dir,
        {
            R"({"cmd":"share_preview","args":{"project":"Inbox","folder":")" + made + R"("}})",
            R"({"cmd":"share_preview","args":{"project":"Team","folder":"20261105-1951"}})",
            R"({"cmd":"email_recording","args":{"opts":)" + opts + R"("html"}}})",
            R"({"cmd":"export_recording","args":{"opts":)" + opts + R"("zip"}}})",
        },
        "--save '" + (out / "Notes").string() + "'"));
    ASSERT_EQ(shared.size(), 4u);
    // Sharing the fresh Inbox recording works here because this second process has no job queued
    // for it.
    ASSERT_TRUE(shared[0]["ok"]) << shared[0].dump();
    ASSERT_TRUE(shared[1]["ok"]) << shared[1].dump();
    // The name from the preview is the base of the exported file's name, so it is read from the
    // answer and not assumed.
    const std::string name = shared[1]["value"]["name"].get<std::string>();

    ASSERT_TRUE(shared[2]["ok"]) << shared[2].dump();
    // email_recording asks for no save path: the page lands in the Downloads folder that the
    // driver places under the configuration folder.
    const std::filesystem::path page = dir / "config" / "Downloads" / (name + ".html");
    EXPECT_EQ(shared[2]["value"]["path"], page.string());
    const std::string html = read_file(page);
    // One phrase from the summary and one from the transcript, to show that both documents asked
    // for are in the page.
    EXPECT_NE(html.find("Ship it."), std::string::npos);
    EXPECT_NE(html.find("We talked."), std::string::npos);

    ASSERT_TRUE(shared[3]["ok"]) << shared[3].dump();
    // The dialog picked "Notes", so the export must have added ".zip" itself.
    const std::filesystem::path zip = out / "Notes.zip";
    EXPECT_EQ(shared[3]["value"]["path"], zip.string());
    // unzip -t reads the whole archive and checks its checksums, so a truncated file would fail.
    // The tool has to be installed where the test runs.
    EXPECT_EQ(std::system(("unzip -tq '" + zip.string() + "' >/dev/null").c_str()), 0);

    // Cancelled without --save: null, and nothing more written.
    auto cancelled = answer_lines(drive(dir, {R"({"cmd":"export_recording","args":{"opts":)" + opts + R"("zip"}}})"}));
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_TRUE(cancelled[0]["ok"]);
    EXPECT_TRUE(cancelled[0]["value"].is_null()) << cancelled[0].dump();
}

// With service addresses the driver runs the queued job: a spoken WAV
// imported through the command surface ends, through the production engines
// and the loopback OpenAI and Anthropic services, with a transcript the
// command surface reads back.
TEST(CommandDriver, ImportedWavRunsToATranscript) {
    TempDir dir;
    std::filesystem::create_directories(dir / "Library");
    // Each server is built with the key that is passed to the driver below; the two must stay
    // equal.
    FakeOpenAiServer openai("sk-openai-test-0123456789");
    FakeAnthropicServer anthropic("anthropic-test-key-0123456789");
    const auto wav = dir / "Weekly sync.wav";
    // Makes a real WAV with espeak-ng, which has to be installed. The spoken words don't matter to
    // the result, because the fake server answers with its own fixed transcript.
    const std::string speak =
        "espeak-ng -w " + quoted(wav) + " 'Good morning everyone. Today we plan the release of the recorder.'";
    ASSERT_EQ(std::system(speak.c_str()), 0) << "espeak-ng did not speak";

    // One process stays open for the whole test: the job runs inside it while the test asks for
    // its progress, which a single batch of requests could not do.
    LiveDriver driver(dir, "--openai " + openai.base_url() + " --openai-key sk-openai-test-0123456789 --anthropic " +
                               anthropic.base_url() + " --anthropic-key anthropic-test-key-0123456789");
    json::Json request = json::Json::object();
    request["cmd"] = "import_recordings";
    request["args"]["request"] = json::Json::parse(R"({"project":"Standup","kind":"meeting","language":"auto"})");
    request["args"]["request"]["items"] = json::Json::array();
    // The nested braces form one JSON object. The request is built piece by piece so that the
    // library escapes the path.
    request["args"]["request"]["items"].push_back(
        {{"path", wav.string()}, {"title", "Weekly sync"}, {"recordedAt", "2024-05-01T09:30"}});
    const auto imported = driver.request(request.dump());
    ASSERT_TRUE(imported.value("ok", false)) << imported.dump();
    // The folder is named after recordedAt, not after the import: 2024-05-01T09:30 becomes
    // 20240501-0930.
    ASSERT_EQ(imported["value"]["folders"], json::Json::parse(R"(["20240501-0930"])")) << imported.dump();

    json::Json entry;
    // Polls every 200 ms for up to 90 seconds. The steady clock keeps a change of the system time
    // from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto listed = driver.request(R"({"cmd":"list_recordings","args":{"project":"Standup"}})");
        ASSERT_TRUE(listed.value("ok", false)) << listed.dump();
        ASSERT_EQ(listed["value"].size(), 1u) << listed.dump();
        entry = listed["value"][0];
        const std::string stage = entry.value("stage", "");
        // A failed job ends the loop as well, so the check below reports the entry at once and
        // does not wait for the deadline.
        if (stage == "done" || stage == "failed") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(entry.value("stage", ""), "done") << entry.dump();
    EXPECT_EQ(entry["hasTranscript"], true) << entry.dump();

    const auto read = driver.request(
        R"({"cmd":"read_recording_file","args":{"project":"Standup","folder":"20240501-0930","doc":"transcript"}})");
    ASSERT_TRUE(read.value("ok", false)) << read.dump();
    // Looks for the server's default transcript, which shows that the text came back through the
    // engine and was stored.
    EXPECT_NE(read["value"].dump().find(FakeOpenAiServer::kDefaultTranscript), std::string::npos) << read.dump();
    // Closing ends the driver's input, so it finishes its work and exits; a non-zero code would
    // show that it broke down on the way out.
    EXPECT_EQ(driver.close(), 0);
    // Shows that audio really reached the fake service.
    EXPECT_FALSE(openai.uploads().empty());
}

// The settings and proxy commands over the driver's settings.json: refused
// while recording (with a report each time), saved once stopped, and the
// proxy password kept out of the file and out of every line printed.
TEST(CommandDriver, SettingsAndProxyChangesPersistWithoutThePassword) {
    TempDir dir;
    std::filesystem::create_directories(dir / "Library");
    // A folder that does not exist, so the test can tell whether the refused set_root touched the
    // disk.
    const std::string other = (dir / "Elsewhere").string();
    const std::string password = "driver-proxy-pw-42";
    // The first two changes are sent during a recording; set_last is then repeated word for word
    // after the stop, so only the recording can explain the different answers.
    auto lines = drive(dir, {
                                R"({"cmd":"start_recording"})",
                                R"({"cmd":"set_last","args":{"project":"Beta","kind":"prompt"}})",
                                R"({"cmd":"set_root","args":{"root":")" + other + R"("}})",
                                R"({"cmd":"stop_recording"})",
                                R"({"cmd":"set_last","args":{"project":"Beta","kind":"prompt"}})",
                                R"({"cmd":"set_proxy","args":{"input":{"mode":"manual","url":" ","username":"",)"
                                R"("password":null,"bypass":""}}})",
                                R"({"cmd":"set_proxy","args":{"input":{"mode":"manual","url":"http://proxy.example.com:3128",)"
                                R"("username":"alice","password":")" + password + R"(","bypass":"localhost\n.corp"}}})",
                                R"({"cmd":"proxy_status"})",
                                R"({"cmd":"whisper_status"})",
                            });
    auto a = answer_lines(lines);
    ASSERT_EQ(a.size(), 9u) << json::Json(lines).dump();
    EXPECT_EQ(a[1]["error"]["code"], "already_recording");
    EXPECT_EQ(a[2]["error"]["code"], "already_recording");
    // The refusal has to come before any work: a refused root must not leave its folder behind.
    EXPECT_FALSE(std::filesystem::exists(other));
    ASSERT_TRUE(a[4]["ok"]) << a[4].dump();
    EXPECT_EQ(a[4]["value"]["lastProject"], "Beta");
    // Manual mode with a URL of only a space is refused, so blank text counts as no address.
    EXPECT_EQ(a[5]["error"]["code"], "invalid_proxy");
    ASSERT_TRUE(a[6]["ok"]) << a[6].dump();
    // In the raw string \n is a JSON escape, so the driver receives two lines, "localhost" and
    // ".corp", and stores them as one comma-separated list.
    EXPECT_EQ(a[6]["value"]["proxyBypass"], "localhost, .corp");
    // The status tells only that a password is set, so a client can show this without receiving
    // the password.
    EXPECT_EQ(a[7]["value"]["passwordSet"], true);
    // This run was given no model options and nothing was downloaded, so the transcription model
    // is reported as missing.
    EXPECT_EQ(a[8]["value"]["state"], "missing");

    std::size_t reports = 0;
    for (const auto& l : lines) reports += l.value("event", "") == "recording-status" ? 1 : 0;
    // Start, both refusals, stop, the saved choice and the saved proxy.
    EXPECT_GE(reports, 6u);
    // Goes through all printed lines, events as well as answers, since the password could leak
    // through either.
    for (const auto& l : lines) EXPECT_EQ(l.dump().find(password), std::string::npos) << l.dump();

    const auto saved = json::parse(read_file(dir / "config" / "settings.json"));
    ASSERT_TRUE(saved) << read_file(dir / "config" / "settings.json");
    EXPECT_EQ((*saved)["lastProject"], "Beta");
    EXPECT_EQ((*saved)["proxyUrl"], "http://proxy.example.com:3128");
    // Searches the raw text and not a single field, so the password would be found under any key.
    EXPECT_EQ(read_file(dir / "config" / "settings.json").find(password), std::string::npos);
}

}  // namespace
}  // namespace tolvarin::test
