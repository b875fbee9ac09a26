/*
 * Pins the JSON text of the records by exact comparison, in both directions. Values are written
 * through `json::to_wire` and arguments are read through `json::from_wire`; both return either a
 * value or an error with a message, and the error texts are checked too. The writing tests compare
 * whole strings, so key order, null keys and enum spellings are part of what they hold fixed. The
 * reading tests cover which inputs are refused and how an absent key, a null and an empty value
 * differ. The tests share the `wire` helper but no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/library/recording_entry.h"
#include "app/project_activity.h"
#include "audio/level/recording_level.h"
#include "core/json/wire_read.h"
#include "core/json/wire_write.h"
#include "core/proxy/proxy_input.h"
#include "core/secrets/api_key.h"
#include "core/settings/languages.h"
#include "core/settings/settings.h"
#include "core/shortcut/shortcut_status.h"
#include "ipc/command_records.h"
#include "ipc/menu_action.h"
#include "ipc/update_status.h"
#include "library/documents/recording_doc.h"
#include "library/import/import_records.h"
#include "library/search/search_wire.h"
#include "library/share/share_records.h"
#include "pipeline/job/pipeline_status.h"
#include "pipeline/models/model_wire.h"
#include "pipeline/proxy/connection_test.h"
#include "pipeline/proxy/proxy_status.h"
#include "recording/permissions/permissions_status.h"
#include "recording/recorder/recording_status.h"
#include "recording/screenshots/screenshot_records.h"
#include "recording/snip/snip_session.h"

namespace tolvarin::ipc {
namespace {

// Turns a failed write into text instead of dereferencing an empty result. The text starts with
// "failed: ", which matches no golden, so the comparison fails and prints the reason. A test that
// expects a failure has to call `json::to_wire` itself, as the one for invalid UTF-8 does.
template <class T>
std::string wire(const T& value) {
    auto out = json::to_wire(value);
    return out ? *out : "failed: " + out.error().message;
}

// `written` is filled while the table is being built, so each record has been serialised before
// the first comparison runs. `expected` stays a plain pointer; comparing it with a `std::string`
// compares the characters, not the addresses.
struct Golden {
    const char* name;
    std::string written;
    const char* expected;
};

// The comparison is on text and not on parsed JSON, so moving a key, dropping a null key or adding
// a space fails here even though the JSON would mean the same. A new field in one of these records
// needs its golden extended at the position where the writer puts it.
TEST(WireForms, OneGoldenPerRecordKind) {
    // Only `folder` and `path` are given, so the golden for this entry also fixes the member
    // defaults: null for the optional fields, 0 for `screenshots` and false for the flags.
    storage::RecordingEntry empty_entry{.folder = "20261115-1951", .path = "/lib/Inbox/20261115-1951"};
    // Starts as a copy so that the two entries differ just in the fields set below; folder and
    // path stay the same in both goldens.
    storage::RecordingEntry full_entry = empty_entry;
    full_entry.audio_bytes = 1024;
    full_entry.stage = PipelineStage::Failed;
    full_entry.error_code = "network";
    full_entry.error_message = "Network error: timeout";
    // `has_output` is left alone on purpose of the golden: it shows "hasOutput":false next to
    // "output":"summary.md", so the writer copies the flag and does not derive it from the name.
    full_entry.output = "summary.md";
    full_entry.kind = RecordingType::Brainstorm;
    full_entry.duration_ms = 60000;
    full_entry.screenshots = 3;
    full_entry.has_transcript = true;
    full_entry.title = "Board";
    full_entry.language = "de";
    // The missing title inside the nested record must come out as "title":null, the same way as an
    // empty optional at the top level of a record.
    full_entry.imported = import::ImportInfo{import::ImportSource::Watch, "a.m4a", std::nullopt, "2026-11-15T19:51",
                                             "2026-11-16T08:02:03"};
    full_entry.archived = true;

    // The chunk becomes a nested object, {"index":1,"total":4}. The three empty values at the end
    // are the output, the error code and the error message, each written as null.
    pipeline::PipelineStatus progress{
        "Inbox",      "20261115-1951", PipelineStage::Transcribing, pipeline::ChunkProgress{1, 4}, std::nullopt,
        std::nullopt, std::nullopt};
    // The total is 7 although there is one hit, which shows that the writer passes the stored
    // total on and does not count the list. The snippet is a list of text pieces, each with its
    // own flag for whether it matched.
    search::SearchResults results{{search::SearchHit{"Inbox",
                                                     "f",
                                                     std::nullopt,
                                                     RecordingType::Prompt,
                                                     false,
                                                     search::SearchField::Output,
                                                     {{"a ", false}, {"hit", true}}}},
                                  7,
                                  {"hit"}};
    share::SharePreview preview{"Board",
                                std::nullopt,
                                "Brainstorm · 15 Nov 2026 19:51 · 22:14",
                                "Inbox-2026-11-15-brainstorm",
                                share::ShareFile{"summary.md", 10},
                                share::ShareFile{"transcript.md", 5'000'000, true},
                                std::nullopt,
                                {share::ShareShot{"shot-1.png", 3000, 99, "/r/shot-1.png"}}};

    // Some rows guard number and null forms. 0.1f must be written as 0.1, not as the longer digits
    // it gets when widened to double, and NaN, which JSON cannot express, becomes null. The
    // largest 32-bit id stays 4294967295 and does not turn negative. An empty optional as the
    // whole answer is the bare word null, and a filled one is written as its record with no
    // wrapper. Enums are plain strings whose spelling differs by type: "micSystem", "top-left",
    // "openai_writing", "kind:meeting". Rows that leave out trailing members, such as those of
    // `ShortcutStatus`, fix the defaults "hotkey" and null.
    const Golden cases[] = {
        {"RecordingEntry lacking everything", wire(empty_entry),
         R"({"folder":"20261115-1951","path":"/lib/Inbox/20261115-1951","audioBytes":null,"stage":null,)"
         R"("errorCode":null,"errorMessage":null,"output":null,"kind":null,"durationMs":null,"screenshots":0,)"
         R"("hasTranscript":false,"hasOutput":false,"title":null,"language":null,"imported":null,"archived":false})"},
        {"RecordingEntry with everything", wire(full_entry),
         R"({"folder":"20261115-1951","path":"/lib/Inbox/20261115-1951","audioBytes":1024,"stage":"failed",)"
         R"("errorCode":"network","errorMessage":"Network error: timeout","output":"summary.md","kind":"brainstorm",)"
         R"("durationMs":60000,"screenshots":3,"hasTranscript":true,"hasOutput":false,"title":"Board","language":"de",)"
         R"("imported":{"source":"watch","original":"a.m4a","title":null,"recordedAt":"2026-11-15T19:51",)"
         R"("importedAt":"2026-11-16T08:02:03"},"archived":true})"},
        {"idle RecordingStatus", wire(recording::recorder::RecordingStatus{}),
         R"({"recording":false,"project":null,"kind":null,"dir":null,"elapsedMs":0,"capture":null})"},
        {"RecordingStatus",
         wire(recording::recorder::RecordingStatus{true, "Inbox", RecordingType::Meeting, "d", 83,
                                                   audio::Capture::MicSystem}),
         R"({"recording":true,"project":"Inbox","kind":"meeting","dir":"d","elapsedMs":83,"capture":"micSystem"})"},
        {"RecordingLevel mic only", wire(audio::level::RecordingLevel{0.25f, std::nullopt}),
         R"({"mic":0.25,"system":null})"},
        {"RecordingLevel NaN", wire(audio::level::RecordingLevel{std::numeric_limits<float>::quiet_NaN(), 0.1f}),
         R"({"mic":null,"system":0.1})"},
        {"PipelineStatus", wire(progress),
         R"({"project":"Inbox","folder":"20261115-1951","stage":"transcribing","chunk":{"index":1,"total":4},)"
         R"("output":null,"errorCode":null,"errorMessage":null})"},
        {"ScreenshotEntry list", wire(std::vector<ScreenshotEntry>{{"shot-1.png", 3000, "/r/shot-1.png"}}),
         R"([{"file":"shot-1.png","offsetMs":3000,"path":"/r/shot-1.png"}])"},
        {"ScreenshotTaken", wire(std::optional<ScreenshotTaken>(ScreenshotTaken{"P", "f", "s.png", 5, "/r/s.png"})),
         R"({"project":"P","folder":"f","file":"s.png","offsetMs":5,"path":"/r/s.png"})"},
        {"no SnipSession", wire(std::optional<snip::SnipSession>{}), "null"},
        {"SnipSession", wire(snip::SnipSession{std::numeric_limits<std::uint32_t>::max(), "/x"}),
         R"({"id":4294967295,"path":"/x"})"},
        {"RecordingDoc", wire(documents::RecordingDoc{"transcript.md", "/r/transcript.md", "# T\n\"q\""}),
         R"({"file":"transcript.md","path":"/r/transcript.md","content":"# T\n\"q\""})"},
        {"AppError", wire(AppError(AppError::Kind::PipelineBusy)),
         R"({"code":"pipeline_busy","message":"This recording is already being processed"})"},
        {"StopResult", wire(StopResult{"/r/audio.m4a"}), R"({"path":"/r/audio.m4a"})"},
        {"ProjectActivity", wire(ProjectActivity::Processing), R"("processing")"},
        {"HotCornerStatus", wire(HotCornerStatus{false, hot_corner::UnsupportedReason::Wayland, {}}),
         R"({"supported":false,"reason":"wayland","config":{"enabled":false,"corner":"top-left","modifier":"alt"}})"},
        {"ShortcutStatus registered", wire(shortcut::ShortcutStatus{"Control+Shift+S", true, std::nullopt}),
         R"({"accelerator":"Control+Shift+S","registered":true,"error":null,"way":"hotkey","command":null})"},
        {"ShortcutStatus failed",
         wire(shortcut::ShortcutStatus{"X", false, AppError(AppError::Kind::ShortcutInvalid, "Invalid shortcut: X")}),
         R"({"accelerator":"X","registered":false,)"
         R"("error":{"code":"shortcut_invalid","message":"Invalid shortcut: X"},"way":"hotkey","command":null})"},
        {"ImportCandidate list",
         wire(std::vector<import::ImportCandidate>{
             {"/d/a.m4a", "a.m4a", std::nullopt, "2026-11-15T19:51", 1000, 20, "too short"}}),
         R"([{"path":"/d/a.m4a","file":"a.m4a","title":null,"recordedAt":"2026-11-15T19:51","durationMs":1000,)"
         R"("bytes":20,"problem":"too short"}])"},
        {"ImportOutcome all failed", wire(import::ImportOutcome{"Inbox", {}, {{"a.m4a", "bad"}, {"b.m4a", "worse"}}}),
         R"({"project":"Inbox","folders":[],)"
         R"("failed":[{"file":"a.m4a","message":"bad"},{"file":"b.m4a","message":"worse"}]})"},
        {"SearchResults", wire(results),
         R"({"hits":[{"project":"Inbox","folder":"f","title":null,"kind":"prompt","archived":false,"field":"output",)"
         R"("snippet":[{"text":"a ","hit":false},{"text":"hit","hit":true}]}],"total":7,"terms":["hit"]})"},
        {"SharePreview", wire(preview),
         R"({"title":"Board","kind":null,"detail":"Brainstorm · 15 Nov 2026 19:51 · 22:14",)"
         R"("name":"Inbox-2026-11-15-brainstorm",)"
         R"("output":{"file":"summary.md","bytes":10,"tooLarge":false},)"
         R"("transcript":{"file":"transcript.md","bytes":5000000,"tooLarge":true},"audio":null,)"
         R"("shots":[{"file":"shot-1.png","offsetMs":3000,"bytes":99,"path":"/r/shot-1.png"}]})"},
        {"ShareResult", wire(std::optional<share::ShareResult>(share::ShareResult{"/d/p.zip", "p.zip", 42})),
         R"({"path":"/d/p.zip","file":"p.zip","bytes":42})"},
        {"ProxyStatus without a system proxy", wire(proxy::ProxyStatus{}),
         R"({"mode":"system","systemOrigin":null,"systemServer":null,"systemVariable":null,"systemBypass":[],)"
         R"("systemUnsupported":null,"passwordSet":false})"},
        {"ProxyCheck", wire(proxy::ProxyCheck{"OpenAI", false, "p:8080", "Why"}),
         R"({"service":"OpenAI","ok":false,"via":"p:8080","error":"Why"})"},
        {"WhisperStatus", wire(whisper_model::WhisperStatus{true, whisper_model::ModelState::Ready, 10, 10}),
         R"({"available":true,"state":"ready","size":10,"received":10})"},
        {"WhisperDownloadEvent",
         wire(whisper_model::WhisperDownloadEvent{whisper_model::DownloadState::Failed, 1, 2, "e", "m"}),
         R"({"state":"failed","received":1,"total":2,"errorCode":"e","errorMessage":"m"})"},
        {"PermissionsStatus", wire(PermissionsStatus{Access::NotAsked, std::nullopt}),
         R"({"microphone":"notAsked","screenRecording":null})"},
        {"ApiKeyStatus", wire(secrets::ApiKeyStatus{true, false, true, {}}),
         R"({"openai":true,"anthropic":false,"openai_writing":true,"locked":[],"unlockDismissed":false,)"
         R"("unreadable":[]})"},
        {"ApiKeyStatus with a key in a locked keyring",
         wire(secrets::ApiKeyStatus{true, false, true, {Provider::OpenAi, Provider::OpenAiWriting}}),
         R"({"openai":true,"anthropic":false,"openai_writing":true,"locked":["openai","openai_writing"],)"
         R"("unlockDismissed":false,"unreadable":[]})"},
        {"ApiKeyStatus after a dismissed unlock, with keys that could not be read",
         wire(secrets::ApiKeyStatus{true, false, false, {Provider::OpenAi}, true,
                                    {{Provider::Anthropic, secrets::KeySource::File},
                                     {Provider::OpenAiWriting, secrets::KeySource::Keyring}}}),
         R"({"openai":true,"anthropic":false,"openai_writing":false,"locked":["openai"],"unlockDismissed":true,)"
         R"("unreadable":[{"provider":"anthropic","source":"file"},)"
         R"({"provider":"openai_writing","source":"keyring"}]})"},
        {"UpdateStatus before a check",
         wire(UpdateStatus{"1.2.0", UpdateState::Idle, std::nullopt, 0, std::nullopt, std::nullopt}),
         R"({"current":"1.2.0","state":"idle","version":null,"received":0,"total":null,"error":null})"},
        {"AppInfo", wire(AppInfo{"Tolvarin", "1.2.0"}), R"({"name":"Tolvarin","version":"1.2.0"})"},
        {"Language list", wire(std::vector<languages::Language>{languages::LANGUAGES[0]}),
         R"([{"code":"en","name":"English"}])"},
        {"MenuAction", wire(MenuAction::KindMeeting), R"("kind:meeting")"},
    };
    for (const Golden& c : cases) {
        // The comparison below is one source line for the whole table, so without the trace a
        // failure would not say which record it belongs to.
        SCOPED_TRACE(c.name);
        // EXPECT and not ASSERT, so that one changed record does not hide mismatches in the rows
        // after it.
        EXPECT_EQ(c.written, c.expected);
    }
}

// The count is of top-level keys: `hotCorner` and `share` are nested objects and count once each.
// A setting that is added or removed changes this golden and the number in the test's name.
TEST(WireForms, SettingsHaveTwentySixKeysEndingWithVersion) {
    // The argument is the documents folder; the default root is a folder named Tolvarin below it,
    // as the first key of the golden shows.
    Settings s = settings::default_settings("/home/u/Documents");
    // Besides the keys, this fixes the default values. Unset folders such as `exportDir` and
    // `watchDir` are null, while unset proxy texts are empty strings, so the two kinds of "not
    // set" must not be swapped.
    EXPECT_EQ(wire(s),
              R"({"root":"/home/u/Documents/Tolvarin","lastProject":"Inbox","lastType":"meeting",)"
              R"("shortcut":"CommandOrControl+Shift+Space","screenshotShortcut":"Control+Shift+S",)"
              R"("hotCorner":{"enabled":false,"corner":"top-left","modifier":"alt"},"transcription":"openai",)"
              R"("transformProvider":"claude","ollamaBaseUrl":"http://127.0.0.1:11434","ollamaModel":"llama3.2",)"
              R"("screenshotPlacement":"inline","screenshotLinks":"name","language":"auto","share":{"format":"zip"},)"
              R"("exportDir":null,"autoUpdate":true,"onboarded":false,"watchDir":null,"watchOn":false,)"
              R"("watchKind":"meeting","offerDownloads":false,"proxyMode":"system","proxyUrl":"",)"
              R"("proxyUsername":"","proxyBypass":"","version":1})");
}

// One bad element must fail the whole list. No shortened list comes back and the bytes are not
// replaced, so the caller gets the error instead of a path that names no real folder.
TEST(WireForms, PathThatIsNotUtf8FailsTheAnswer) {
    // The byte 0xFF never occurs in UTF-8. The hex escape ends at the slash because a slash is not
    // a hex digit.
    storage::RecordingEntry entry{.folder = "f", .path = "/lib/\xff/f"};
    auto out = json::to_wire(std::vector<storage::RecordingEntry>{entry});
    // ASSERT, because the next line reads the error and there is one only if the write failed.
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, "path contains invalid UTF-8 characters");
}

// Two tables: inputs that must be accepted, then inputs that must be refused with an exact
// message. For the accepted ones only the success is checked, not the values that were read.
TEST(WireForms, ArgumentsReadStrictly) {
    struct Case {
        const char* name;
        bool ok;
        std::string error;
    };
    // Each `from_wire<T>` returns a different type, so a generic lambda reduces them to one `Case`
    // that fits in a table. The value that was read is dropped and the name stays empty, since the
    // tables below carry their own names. A success leaves the error text empty.
    auto check = [](auto result) {
        return Case{"", result.has_value(), result.has_value() ? std::string() : result.error().message};
    };
    using json::from_wire;
    // These show what the strict reader still allows. `shots` and an import item's title may be
    // left out, and the numbers of an area may be written as 0, 0.5 or 1e-1. An anchor may have a
    // negative coordinate, here -3.5.
    const std::pair<const char*, Case> cases[] = {
        {"RecordingType exact", check(from_wire<RecordingType>(R"("brainstorm")"))},
        {"HotCornerConfig",
         check(from_wire<HotCornerConfig>(R"({"enabled":true,"corner":"bottom-left","modifier":"cmd"})"))},
        {"ShareOptions without shots",
         check(from_wire<share::ShareOptions>(
             R"({"project":"P","folder":"f","format":"html","output":true,"transcript":false,"audio":false})"))},
        {"ImportRequest",
         check(from_wire<import::ImportRequest>(
             R"({"project":"P","kind":"prompt","language":"auto","items":[{"path":"/a.m4a","recordedAt":"x"}]})"))},
        {"SnipArea", check(from_wire<SnipArea>(R"({"x":0,"y":0.5,"w":1e-1,"h":1})"))},
        {"Anchor", check(from_wire<Anchor>(R"({"x":-3.5,"y":0,"width":10,"height":20})"))},
        {"PipelineSettingsInput",
         check(from_wire<PipelineSettingsInput>(
             R"({"transcription":"whisper","transformProvider":"claude_code",)"
             R"("ollamaBaseUrl":"u","ollamaModel":"m"})"))},
    };
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        // The error text is streamed so that a wrongly refused input shows why it was refused.
        EXPECT_TRUE(c.ok) << c.error;
    }
    // Pairs what came back with the message that is wanted: `result.error` is the actual text and
    // `error` the expected one.
    struct Refused {
        const char* name;
        Case result;
        const char* error;
    };
    // Enum names must match exactly, including case and separators, and the message lists the
    // accepted names in a fixed order, so adding an enum value changes these texts. The spelling
    // style belongs to each type: "top-left" for corners, "screenRecording" for permissions,
    // "openai_writing" for providers. The last row is one past the largest 32-bit value,
    // 4294967295; it has to be refused, since cutting it to 32 bits would give a limit of 0.
    const Refused refused[] = {
        {"RecordingType capitalised", check(from_wire<RecordingType>(R"("Meeting")")),
         "unknown variant `Meeting`, expected one of `meeting`, `brainstorm`, `prompt`"},
        {"HotCornerConfig without modifier",
         check(from_wire<HotCornerConfig>(R"({"enabled":true,"corner":"top-left"})")), "missing field `modifier`"},
        {"HotCornerConfig camel-case corner",
         check(from_wire<HotCornerConfig>(R"({"enabled":true,"corner":"topLeft","modifier":"alt"})")),
         "unknown variant `topLeft`, expected one of `top-left`, `top-right`, `bottom-left`, `bottom-right`"},
        {"SearchRequest without query", check(from_wire<search::SearchRequest>(R"({"kinds":[]})")),
         "missing field `query`"},
        {"Link not one of the five", check(from_wire<Link>(R"("https://example.com")")),
         "unknown variant `https://example.com`, expected one of `website`, `studio`, `changelog`, `openai-keys`, "
         "`anthropic-keys`"},
        {"PermissionKind", check(from_wire<PermissionKind>(R"("screen_recording")")),
         "unknown variant `screen_recording`, expected one of `microphone`, `screenRecording`"},
        {"Provider", check(from_wire<Provider>(R"("openaiWriting")")),
         "unknown variant `openaiWriting`, expected one of `openai`, `anthropic`, `openai_writing`"},
        {"SearchRequest limit past u32", check(from_wire<search::SearchRequest>(R"({"query":"x","limit":4294967296})")),
         "invalid value: integer `4294967296`, expected u32"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.result.ok);
        // An input that was accepted by mistake has an empty error text, so it fails here as well
        // as on the line above.
        EXPECT_EQ(r.result.error, r.error);
    }
}

// For an optional field, a key that is left out and a key set to null read the same, while an
// empty list or an empty string is a value of its own. Code that receives these records can rely
// on that difference.
TEST(WireForms, LeftOutAndNullKeys) {
    auto search = json::from_wire<search::SearchRequest>(R"({"query":"x"})").value();
    // Comparing the whole record checks each default at once. The extra parentheses are needed
    // because the preprocessor does not treat braces as grouping and would split the macro's
    // arguments at the commas.
    EXPECT_EQ(search, (search::SearchRequest{"x", {}, std::nullopt, false, std::nullopt}));

    // The inside of an object without its braces, so that each check below can close it as it is
    // or append one more key first.
    const char* base = R"("project":"P","folder":"f","format":"zip","output":true,"transcript":true,"audio":true)";
    EXPECT_EQ(json::from_wire<share::ShareOptions>(std::string("{") + base + "}")->shots, std::nullopt);
    EXPECT_EQ(json::from_wire<share::ShareOptions>(std::string("{") + base + R"(,"shots":null})")->shots, std::nullopt);
    // An empty list must stay a list. If it were read as "not given", a request that names no
    // screenshots could not be told from one that does not mention them.
    EXPECT_EQ(json::from_wire<share::ShareOptions>(std::string("{") + base + R"(,"shots":[]})")->shots,
              std::vector<std::string>{});

    // The same three forms for a password: left out and null give no value, while "" gives an
    // empty string that is present.
    const char* proxy = R"("mode":"manual","url":"http://p:1","username":"u","bypass":"")";
    EXPECT_EQ(json::from_wire<proxy::ProxyInput>(std::string("{") + proxy + "}")->password, std::nullopt);
    EXPECT_EQ(json::from_wire<proxy::ProxyInput>(std::string("{") + proxy + R"(,"password":null})")->password,
              std::nullopt);
    EXPECT_EQ(json::from_wire<proxy::ProxyInput>(std::string("{") + proxy + R"(,"password":""})")->password,
              std::string());

    // An import record without a title reads as null and is written back
    // with the key present.
    auto info = json::from_wire<import::ImportInfo>(
        R"({"source":"file","original":"a.m4a","recordedAt":"2026-11-15T19:51","importedAt":"2026-11-16T08:02:03"})");
    // The record is dereferenced below, so the test has to stop here if the read failed.
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->title, std::nullopt);
    // Reading and writing back does not give the same text: the input has no title key, and the
    // output has "title":null between `original` and `recordedAt`.
    EXPECT_EQ(
        wire(*info),
        R"({"source":"file","original":"a.m4a","title":null,"recordedAt":"2026-11-15T19:51",)"
        R"("importedAt":"2026-11-16T08:02:03"})");

    // A share file of the form before "tooLarge" existed is one within the cap.
    auto file = json::from_wire<share::ShareFile>(R"({"file":"summary.md","bytes":10})");
    ASSERT_TRUE(file.has_value()) << file.error().message;
    // The third value is written out because it is the one under test: the absent key must read as
    // false and must not be an error.
    EXPECT_EQ(*file, (share::ShareFile{"summary.md", 10, false}));
}

}  // namespace
}  // namespace tolvarin::ipc
