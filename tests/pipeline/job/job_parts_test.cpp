/*
 * Tests the small parts a pipeline run is built from, without running a job: reading back a
 * transcript, refusing symlinks, stamping and changing the state, the JSON of a status, the
 * writer's instructions, the keys to fetch and the services to contact. Table tests name the row
 * with SCOPED_TRACE, so a failure tells which one broke. The tests share no state; those that need
 * a folder, clock or key store make their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "fakes/fake_clock.h"
#include "fakes/memory_secret_store.h"
#include "pipeline/job/engine_choice.h"
#include "pipeline/job/instructions.h"
#include "pipeline/job/job_state.h"
#include "pipeline/job/pipeline_status.h"
#include "pipeline/job/recording_files.h"
#include "pipeline/job/request_urls.h"
#include "support/temp_dir.h"

namespace tolvarin::pipeline {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The heading and its empty line count as one prefix, `# Transcript\n\n`. One line break short, or
// with CRLF, it does not match, and the file comes back unchanged instead of losing part of its
// text.
TEST(ReadExistingTranscript, HeadingAndEmptyLineAreDroppedOnlyWhenWhole) {
    struct Case {
        const char* name;
        std::string file;
        std::string body;
    };
    const Case cases[] = {
        {"heading, empty line and a word", "# Transcript\n\nword", "word"},
        {"exactly the heading and the empty line", "# Transcript\n\n", ""},
        {"no heading", "just words\n", "just words\n"},
        {"heading without the empty line", "# Transcript\nword", "# Transcript\nword"},
        {"heading with CRLF", "# Transcript\r\n\r\nword", "# Transcript\r\n\r\nword"},
        {"empty file", "", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "transcript.md", c.file);
        auto body = read_existing_transcript(dir / "transcript.md");
        ASSERT_TRUE(body.has_value()) << body.error().display();
        EXPECT_EQ(*body, c.body);
    }
}

// The cap is inclusive: 4,194,304 bytes are read and one more is refused. Both sizes are tried so
// that a shift of the limit by a single byte shows.
TEST(ReadExistingTranscript, SizeCapIsFourMebibytes) {
    TempDir dir;
    write_file(dir / "transcript.md", std::string(4 * 1024 * 1024, 'a'));
    EXPECT_TRUE(read_existing_transcript(dir / "transcript.md").has_value());
    write_file(dir / "transcript.md", std::string(4 * 1024 * 1024 + 1, 'a'));
    EXPECT_EQ(read_existing_transcript(dir / "transcript.md").error(),
              AppError(AppError::Kind::TranscriptInvalid, "larger than 4 MiB"));
}

TEST(IoSymlink, OnlyALinkItselfIsRefused) {
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "file", dir / "link");
    // The target is never created. A check that followed links would see only a missing file here,
    // so io_symlink has to look at the link itself.
    fs::create_symlink(dir / "gone", dir / "dangling");
    fs::create_directory_symlink(dir / "folder", dir / "folder-link");
    struct Case {
        const char* name;
        fs::path path;
        bool refused;
    };
    const Case cases[] = {
        {"regular file", dir / "file", false},
        {"folder", dir / "folder", false},
        {"missing", dir / "missing", false},
        {"below a missing folder", dir / "missing" / "file", false},
        {"link to a file", dir / "link", true},
        {"dangling link", dir / "dangling", true},
        {"link to a folder", dir / "folder-link", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<void> r = io_symlink(c.path);
        if (c.refused) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), AppError::io("symlink"));
        } else {
            EXPECT_TRUE(r.has_value());
        }
    }
}

TEST(NowStamp, SecondsWithoutFractionOrZone) {
    // One nanosecond short of the next second: rounding would give 09:07:06, so the expected 05
    // shows that the fraction is cut off. The single-digit hour, minute and second check the zero
    // padding.
    const test::FakeClock clock(LocalDateTime{2025, 11, 3, 9, 7, 5, 999'999'999});
    EXPECT_EQ(now_stamp(clock), "2025-11-03T09:07:05");
}

TEST(WithLanguage, ReplacesOnlyTheLanguage) {
    PipelineState state;
    state.stage = PipelineStage::Done;
    state.output = "summary.md";
    state.language = "fr";
    state.updated_at = "t";
    // The copy is changed in the language alone and compared as a whole, so an altered stage,
    // output or time stamp fails the test too.
    PipelineState expected = state;
    expected.language = "de";
    EXPECT_EQ(with_language(state, "de"), expected);
    expected.language = std::nullopt;
    EXPECT_EQ(with_language(state, std::nullopt), expected);
}

// The compact text is compared, not a parsed value: parsing would hide a changed member order.
TEST(PipelineStatusJson, EveryMemberInOrderAbsentOnesAsNull) {
    const PipelineJob job{.root = "/lib", .project = "Inbox", .folder = "20240102-0304",
                          .language = std::nullopt, .kind = RecordingType::Prompt};
    PipelineStatus progress = status(job, PipelineStage::Transcribing);
    progress.chunk = ChunkProgress{.index = 2, .total = 5};
    PipelineStatus failed = status(job, PipelineStage::Failed);
    failed.error_code = "rate_limited";
    failed.error_message = "OpenAI rate limit reached; try Retry later";
    struct Case {
        const char* name;
        PipelineStatus status;
        const char* json;
    };
    const Case cases[] = {
        {"progress", progress,
         R"({"project":"Inbox","folder":"20240102-0304","stage":"transcribing","chunk":{"index":2,"total":5},)"
         R"("output":null,"errorCode":null,"errorMessage":null})"},
        {"failed", failed,
         R"({"project":"Inbox","folder":"20240102-0304","stage":"failed","chunk":null,"output":null,)"
         R"("errorCode":"rate_limited","errorMessage":"OpenAI rate limit reached; try Retry later"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::dump_compact(to_json(c.status)), c.json);
    }
}

TEST(Instructions, TemplateScreenshotInstructionAndLanguageLine) {
    // Pins the instruction's length, so an edit that adds or drops a character is noticed here.
    // The expectations below build on the constant itself and would not see it.
    EXPECT_EQ(kScreenshotInstruction.size(), 183u);
    const std::string shots = "Write it.\n" + std::string(kScreenshotInstruction);
    struct Case {
        const char* name;
        bool screenshots;
        std::optional<std::string> language;
        std::string expected;
    };
    const std::string german =
        "The transcript is in German. Write the whole document in German, including the section headings.";
    // With a language line the template loses its final line break first: `Write it.\n` becomes
    // `Write it.`, one line break, the language line and a closing line break. Without one it is
    // passed on untouched.
    const Case cases[] = {
        {"template alone", false, std::nullopt, "Write it.\n"},
        {"auto has no language line", false, "auto", "Write it.\n"},
        {"unknown code has no language line", false, "xx", "Write it.\n"},
        {"screenshot instruction follows the template", true, std::nullopt, shots},
        {"language line after the trimmed template", false, "de", "Write it.\n" + german + "\n"},
        {"language line after the screenshot instruction", true, "de", shots + "\n" + german + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is German in each row, yet only the code `de` brings the language
        // line; the text itself does not.
        EXPECT_EQ(instructions("Write it.\n", c.screenshots, c.language, "Guten Tag"), c.expected);
    }
}

// Remembers which keys were asked for.
class CountingSecretStore final : public secrets::SecretStore {
public:
    // The OpenAI and Anthropic keys are stored in any case, so one of them absent from the result
    // was not asked for rather than not found.
    explicit CountingSecretStore(bool writing_key) {
        (void)inner_.set(Provider::OpenAi, "sk-openai-0123456789");
        (void)inner_.set(Provider::Anthropic, "anthropic-0123456789");
        if (writing_key) (void)inner_.set(Provider::OpenAiWriting, "sk-writing-0123456789");
    }
    Result<std::optional<std::string>> get(Provider p) const override {
        // Noted before the lookup, so a key that turns out to be missing counts as asked for.
        // `asked` is mutable because get is const.
        asked.push_back(p);
        return inner_.get(p);
    }
    Result<void> set(Provider, std::string_view) override { return {}; }
    Result<void> clear(Provider) override { return {}; }
    Result<std::optional<std::string>> proxy_password() const override { return std::nullopt; }
    Result<void> set_proxy_password(std::optional<std::string_view>) override { return {}; }
    Result<void> unlock() const override { return {}; }

    mutable std::vector<Provider> asked;

private:
    test::MemorySecretStore inner_;
};

// The order is OpenAI, writing, Anthropic; all three are optional strings, so swapped arguments
// would compile.
RunKeys keys(std::optional<std::string> openai, std::optional<std::string> writing,
             std::optional<std::string> anthropic) {
    RunKeys k;
    k.openai = std::move(openai);
    k.openai_writing = std::move(writing);
    k.anthropic = std::move(anthropic);
    return k;
}

TEST(FetchKeys, OnlyTheKeysOfTheEnginesInUse) {
    struct Case {
        const char* name;
        TranscriptionEngine engine;
        TransformProvider writer;
        bool transcribes;
        bool writing_key_stored;
        std::vector<Provider> asked;
        RunKeys keys;
    };
    // OpenAiWriting is asked for in both rows where OpenAI writes. With no such key stored, the
    // OpenAI key takes its place in openai_writing, as the fifth row shows. A reused transcript
    // drops the transcription key: in the second row only Anthropic is left.
    const Case cases[] = {
        {"cloud transcription, claude writes", TranscriptionEngine::OpenAi, TransformProvider::Claude, true, false,
         {Provider::OpenAi, Provider::Anthropic},
         keys("sk-openai-0123456789", std::nullopt, "anthropic-0123456789")},
        {"reused transcript, claude writes", TranscriptionEngine::OpenAi, TransformProvider::Claude, false, false,
         {Provider::Anthropic}, keys(std::nullopt, std::nullopt, "anthropic-0123456789")},
        {"local transcription, ollama writes", TranscriptionEngine::Whisper, TransformProvider::Ollama, true, false,
         {}, {}},
        {"openai writes with its own key", TranscriptionEngine::Whisper, TransformProvider::OpenAi, false, true,
         {Provider::OpenAi, Provider::OpenAiWriting},
         keys("sk-openai-0123456789", "sk-writing-0123456789", std::nullopt)},
        {"openai writes with the transcription key", TranscriptionEngine::Whisper, TransformProvider::OpenAi, false,
         false, {Provider::OpenAi, Provider::OpenAiWriting},
         keys("sk-openai-0123456789", "sk-openai-0123456789", std::nullopt)},
        {"claude code needs no key", TranscriptionEngine::Whisper, TransformProvider::ClaudeCode, true, false, {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each row, so `asked` starts empty and holds the lookups of this row
        // alone.
        CountingSecretStore store(c.writing_key_stored);
        ProviderChoice choice;
        choice.transcription = c.engine;
        choice.transform_provider = c.writer;
        auto keys = fetch_keys(store, choice, c.transcribes, true);
        ASSERT_TRUE(keys.has_value());
        EXPECT_EQ(*keys, c.keys);
        // Vectors compare in order, so the sequence of lookups is checked too, and a superfluous
        // one fails.
        EXPECT_EQ(store.asked, c.asked);
    }
}

// A job the program started on its own asks nobody to unlock the keyring:
// the key behind the lock fails the run as locked. A job the user started
// asks.
TEST(FetchKeys, OnlyAJobThatMayAskAsksToUnlockTheKeyring) {
    for (const bool may_ask : {true, false}) {
        SCOPED_TRACE(may_ask ? "may ask" : "may not ask");
        test::MemorySecretStore store;
        ASSERT_TRUE(store.set(Provider::Anthropic, "anthropic-0123456789").has_value());
        // Locked after the key went in, so the lookup meets a key that exists but cannot be read
        // yet.
        store.lock(true);
        ProviderChoice choice;
        // Whisper needs no key, which leaves the Anthropic lookup as the one that can ask to
        // unlock.
        choice.transcription = TranscriptionEngine::Whisper;
        choice.transform_provider = TransformProvider::Claude;
        auto keys = fetch_keys(store, choice, true, may_ask);
        EXPECT_EQ(store.unlocks_asked(), may_ask ? 1 : 0);
        if (may_ask) {
            ASSERT_TRUE(keys.has_value());
            EXPECT_EQ(keys->anthropic, "anthropic-0123456789");
        } else {
            ASSERT_FALSE(keys.has_value());
            EXPECT_EQ(keys.error().text(), "locked");
        }
    }
}

// The downloads address is in no row: none of these choices lists it. The command-line writer does
// list the Anthropic address, although it takes no key from the store.
TEST(RequestUrls, TheServicesARunSendsRequestsTo) {
    const ServiceEndpoints endpoints{"https://openai.test", "https://anthropic.test", "https://downloads.test"};
    struct Case {
        const char* name;
        TranscriptionEngine engine;
        TransformProvider writer;
        bool transcribes;
        std::vector<std::string> urls;
    };
    const Case cases[] = {
        {"cloud transcription, claude writes", TranscriptionEngine::OpenAi, TransformProvider::Claude, true,
         {"https://openai.test", "https://anthropic.test"}},
        {"reused transcript, openai writes", TranscriptionEngine::OpenAi, TransformProvider::OpenAi, false,
         {"https://openai.test"}},
        {"local transcription, the command-line writer", TranscriptionEngine::Whisper, TransformProvider::ClaudeCode,
         true, {"https://anthropic.test"}},
        {"local transcription, ollama writes", TranscriptionEngine::Whisper, TransformProvider::Ollama, true,
         {"http://ollama.lan:11434"}},
        {"everything on this computer", TranscriptionEngine::Whisper, TransformProvider::Local, true, {}},
        {"reused transcript, the local writer", TranscriptionEngine::OpenAi, TransformProvider::Local, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderChoice choice;
        choice.transcription = c.engine;
        choice.transform_provider = c.writer;
        // Set in each row, so the Ollama address could slip into the others; it may appear only
        // where Ollama writes.
        choice.ollama_base_url = "http://ollama.lan:11434";
        EXPECT_EQ(request_urls(choice, c.transcribes, endpoints), c.urls);
    }
}

}  // namespace
}  // namespace tolvarin::pipeline
