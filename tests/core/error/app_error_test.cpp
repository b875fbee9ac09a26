/*
 * Pins down the text forms of AppError and the way errors travel through Result. One table drives
 * the check of codes and messages, and a set of the kinds seen there proves that no kind was left
 * out. Separate tests cover the numbering of kinds, the JSON, display and diagnostic forms, and
 * the mapping from operating system errors. The small functions near the end exist to exercise the
 * TRY macro with a value that is used, returned or dropped.
 */
#include "core/error/app_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "core/error/result.h"

namespace tolvarin {
namespace {

using K = AppError::Kind;

// One expected rendering of an error. A kind gets several rows when its message depends on the
// payload. ModelDownload shows how exact that matching is: "disk full" is replaced by friendly
// advice while "disk full!" passes through unchanged, and "HTTP " with its trailing blank counts
// as a status while plain "HTTP" does not. DocumentNotFound likewise treats "output" specially but
// not "OUTPUT".
struct Case {
    // Identifies the row in failure traces. It is not compared with anything, so rows that share a
    // kind can have different names.
    const char* name;
    AppError error;
    // Depends on the kind alone, so rows that differ only in payload repeat the same code.
    const char* code;
    // The finished text after any wording has been put around the payload, not the payload itself.
    const char* message;
};

// Every variant, in declaration order, with the exact code and message the
// front-end relies on.
const Case kAll[] = {
    {"InvalidProjectName", AppError(K::InvalidProjectName, "Project name is empty"), "invalid_project_name",
     "Project name is empty"},
    {"InvalidRoot", AppError(K::InvalidRoot, "Root must be an absolute path"), "invalid_root",
     "Root must be an absolute path"},
    {"AlreadyRecording", AppError(K::AlreadyRecording), "already_recording", "A recording is already in progress"},
    {"NotRecording", AppError(K::NotRecording), "not_recording", "No recording is in progress"},
    {"MicPermissionDenied", AppError(K::MicPermissionDenied), "mic_permission_denied",
     "Allow Tolvarin under System Settings \u2192 Privacy & Security \u2192 Microphone"},
    {"MicUnavailable", AppError(K::MicUnavailable, "No microphone"), "mic_unavailable", "No microphone"},
    {"Encoder", AppError(K::Encoder, "enc"), "encoder_failed", "enc"},
    {"Io", AppError(K::Io, "NotFound"), "io_error", "NotFound"},
    {"Settings", AppError(K::Settings, "bad"), "settings_error", "bad"},
    {"MissingApiKeyOpenAi", AppError(K::MissingApiKey, Provider::OpenAi), "missing_api_key",
     "Add your OpenAI API key in Settings, then Retry"},
    {"MissingApiKeyAnthropic", AppError(K::MissingApiKey, Provider::Anthropic), "missing_api_key",
     "Add your Anthropic API key in Settings, then Retry"},
    {"MissingApiKeyOpenAiWriting", AppError(K::MissingApiKey, Provider::OpenAiWriting), "missing_api_key",
     "Add your OpenAI API key in Settings, then Retry"},
    {"InvalidApiKey", AppError(K::InvalidApiKey), "invalid_api_key", "That does not look like an API key"},
    {"KeyStore", AppError(K::KeyStore, "PermissionDenied"), "key_store_error",
     "Could not read or save the API key file (PermissionDenied)"},
    {"Network", AppError(K::Network, "offline"), "network_error", "offline"},
    {"ProviderAuth", AppError(K::ProviderAuth, "auth"), "provider_auth_failed", "auth"},
    {"RateLimited", AppError(K::RateLimited, "slow down"), "rate_limited", "slow down"},
    {"Transcription", AppError::transcription("t"), "transcription_failed", "t"},
    {"Transform", AppError::transform("w"), "transform_failed", "w"},
    {"TransformRefused", AppError(K::TransformRefused), "transform_refused",
     "The model declined to process this transcript"},
    {"TransformTruncated", AppError(K::TransformTruncated), "transform_truncated",
     "The output was too long and was not saved"},
    {"Template", AppError(K::Template, "empty"), "template_invalid", "empty"},
    {"AudioInvalid", AppError(K::AudioInvalid, "no track"), "audio_invalid",
     "The recording could not be read: no track"},
    {"TranscriptInvalid", AppError(K::TranscriptInvalid, "empty"), "transcript_invalid",
     "transcript.md could not be reused: empty"},
    {"PipelineBusy", AppError(K::PipelineBusy), "pipeline_busy", "This recording is already being processed"},
    {"PipelineInterrupted", AppError(K::PipelineInterrupted), "pipeline_interrupted",
     "Processing was interrupted; Retry to finish"},
    {"RecordingNotFound", AppError(K::RecordingNotFound), "recording_not_found", "That recording does not exist"},
    {"PipelineStateMissing", AppError(K::PipelineStateMissing), "pipeline_state_missing",
     "This recording has no pipeline state to retry"},
    {"DocumentNotFoundOutput", AppError(K::DocumentNotFound, "output"), "document_not_found",
     "No output has been written for this recording yet"},
    {"DocumentNotFoundOutputCapitals", AppError(K::DocumentNotFound, "OUTPUT"), "document_not_found",
     "OUTPUT has not been written yet"},
    {"DocumentNotFoundNamed", AppError(K::DocumentNotFound, "summary.md"), "document_not_found",
     "summary.md has not been written yet"},
    {"ShortcutInvalid", AppError(K::ShortcutInvalid, "x is not a valid shortcut"), "shortcut_invalid",
     "x is not a valid shortcut"},
    {"ShortcutUnavailable", AppError(K::ShortcutUnavailable, "taken"), "shortcut_unavailable", "taken"},
    {"HotCornerUnsupported", AppError(K::HotCornerUnsupported), "hot_corner_unsupported",
     "Hot corner is not available on this system"},
    {"SystemAudioDenied", AppError(K::SystemAudioDenied), "system_audio_denied",
     "Recording continues with your microphone only. To include system audio, allow Tolvarin in System "
     "Settings \u203a Privacy & Security \u203a Screen Recording, then restart Tolvarin."},
    {"SystemAudioUnavailable", AppError(K::SystemAudioUnavailable, "gone"), "system_audio_unavailable", "gone"},
    {"WhisperUnavailable", AppError(K::WhisperUnavailable), "whisper_unavailable",
     "This build does not include local transcription; choose OpenAI in Settings"},
    {"WhisperModelMissing", AppError(K::WhisperModelMissing), "whisper_model_missing",
     "Download the local transcription model in Settings, then Retry"},
    {"WhisperModelInvalid", AppError(K::WhisperModelInvalid, "bad magic"), "whisper_model_invalid",
     "The local transcription model could not be loaded: bad magic"},
    {"WriterUnavailable", AppError(K::WriterUnavailable), "writer_unavailable",
     "This build does not include writing on this computer; choose another writer in Settings"},
    {"WriterModelMissing", AppError(K::WriterModelMissing), "writer_model_missing",
     "Download the writing model in Settings \u203a Transcription, then Retry"},
    {"WriterFailed", AppError(K::WriterFailed, "exit 1"), "writer_failed", "Writing on this computer failed: exit 1"},
    {"ModelDownloadDiskFull", AppError(K::ModelDownload, "disk full"), "model_download_failed",
     "There isn't enough free disk space for the model. Free up some space and try again"},
    {"ModelDownloadIncomplete", AppError(K::ModelDownload, "incomplete"), "model_download_failed",
     "The download stopped. Check your internet connection and try again"},
    {"ModelDownloadNetwork", AppError(K::ModelDownload, "network error"), "model_download_failed",
     "The download stopped. Check your internet connection and try again"},
    {"ModelDownloadHttpStatus", AppError(K::ModelDownload, "HTTP 503"), "model_download_failed",
     "The model can't be downloaded right now. Try again later"},
    {"ModelDownloadHttpBlankOnly", AppError(K::ModelDownload, "HTTP "), "model_download_failed",
     "The model can't be downloaded right now. Try again later"},
    {"ModelDownloadHttpAlone", AppError(K::ModelDownload, "HTTP"), "model_download_failed", "HTTP"},
    {"ModelDownloadLarger", AppError(K::ModelDownload, "larger than expected"), "model_download_failed",
     "The model can't be downloaded right now. Try again later"},
    {"ModelDownloadSize", AppError(K::ModelDownload, "unexpected size"), "model_download_failed",
     "The model can't be downloaded right now. Try again later"},
    {"ModelDownloadDiskFullPlus", AppError(K::ModelDownload, "disk full!"), "model_download_failed", "disk full!"},
    {"ModelChecksumMismatch", AppError(K::ModelChecksumMismatch), "model_checksum_mismatch",
     "The download was damaged and has been deleted. Try again"},
    {"ModelDownloadBusy", AppError(K::ModelDownloadBusy), "model_download_busy", "The model is already downloading"},
    {"InvalidOllamaUrl", AppError(K::InvalidOllamaUrl), "invalid_ollama_url",
     "Enter an http:// or https:// URL without a username, password, query or fragment"},
    {"InvalidOllamaModel", AppError(K::InvalidOllamaModel), "invalid_ollama_model",
     "Enter an Ollama model name such as llama3.2"},
    {"InvalidProxy", AppError(K::InvalidProxy, "Enter a proxy host"), "invalid_proxy", "Enter a proxy host"},
    {"InvalidLanguage", AppError(K::InvalidLanguage), "invalid_language", "Choose a language from the list"},
    {"ProjectExists", AppError(K::ProjectExists, "Inbox"), "project_exists",
     "A project named \u201cInbox\u201d already exists"},
    {"ProjectBusy", AppError(K::ProjectBusy, "Inbox"), "project_busy",
     "\u201cInbox\u201d is recording or being processed; try again when it's done"},
    {"ProjectNotFound", AppError(K::ProjectNotFound, "Work"), "project_not_found",
     "There is no project named \u201cWork\u201d"},
    {"RecordingBusy", AppError(K::RecordingBusy), "recording_busy",
     "This recording is still recording or being processed; try again when it's done"},
    {"ScreenshotUnsupported", AppError(K::ScreenshotUnsupported), "screenshot_unsupported",
     "Screenshots are not available on this system yet"},
    {"Update", AppError(K::Update, "signature"), "update_failed", "Could not update Tolvarin: signature"},
    {"UpdateBusy", AppError(K::UpdateBusy), "update_busy",
     "Finish or stop the recording and wait until it is processed, then restart to update"},
    {"ImportFailed", AppError(K::ImportFailed, "The file is gone"), "import_failed", "The file is gone"},
};

TEST(AppError, EveryVariantHasItsCodeAndMessage) {
    // A set, because kinds with several rows must count once in the final comparison.
    std::set<AppError::Kind> seen;
    for (const Case& c : kAll) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.message(), c.message);
        seen.insert(c.error.kind());
    }
    // Fails when a kind is added to AppError without a row in the table. The rows cover 53
    // distinct kinds, and kKindCount has to equal that number.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(AppError::kKindCount));
}

TEST(AppError, CodesAreUniqueAndInDeclarationOrder) {
    std::set<std::string_view> codes;
    // Casting each index to a kind relies on the enumerators running from 0 without gaps up to
    // kKindCount - 1.
    for (int i = 0; i < AppError::kKindCount; ++i) codes.insert(AppError::code_of(static_cast<AppError::Kind>(i)));
    // Two kinds sharing a code would collapse into one set entry and leave the size below
    // kKindCount.
    EXPECT_EQ(codes.size(), static_cast<std::size_t>(AppError::kKindCount));
    // The first and a late position are fixed by number, which catches reordering that the
    // uniqueness check cannot see. Inserting a kind anywhere before ImportFailed moves it from 52
    // to 53, so this expectation has to be updated together with the enum.
    EXPECT_EQ(AppError::code_of(static_cast<AppError::Kind>(0)), "invalid_project_name");
    EXPECT_EQ(AppError::code_of(static_cast<AppError::Kind>(52)), "import_failed");
}

TEST(AppError, JsonFormHasCodeThenMessageAndEscapes) {
    // The comparison is on the whole string, so key order and the absence of spaces are part of
    // the expected form.
    EXPECT_EQ(AppError(K::NotRecording).to_json(), R"({"code":"not_recording","message":"No recording is in progress"})");
    // The input holds real quote marks and a real line break. The expected value is a raw literal,
    // so its backslashes are literal characters: each quote becomes a backslash and a quote, and
    // the line break becomes a backslash and the letter n.
    EXPECT_EQ(AppError(K::Io, "a \"q\"\n").to_json(), R"({"code":"io_error","message":"a \"q\"\n"})");
    EXPECT_EQ(AppError(K::ProjectExists, "X").to_json(),
              "{\"code\":\"project_exists\",\"message\":\"A project named \u201cX\u201d already exists\"}");
}

TEST(AppError, TextsAreCarriedUnchanged) {
    // Blanks at both ends must survive, so the constructor may not trim its text.
    AppError e(K::Io, "  padded  ");
    EXPECT_EQ(e.message(), "  padded  ");
    AppError copy = e;
    // Copies compare equal, which the table tests for system audio also depend on when they
    // compare whole errors.
    EXPECT_EQ(copy, e);
}

TEST(AppError, DisplayAndDiagnosticForms) {
    // ENOENT becomes an Io error whose payload is the name "NotFound", not the system's own
    // message text.
    AppError missing = AppError::from_errno(ENOENT);
    // The display form is the code, a colon and a blank, then the message.
    EXPECT_EQ(missing.display(), "io_error: NotFound");
    // The diagnostic form uses the kind's name with its text payload quoted in brackets. A kind
    // without payload has no brackets, and a provider appears as an unquoted lowercase name.
    EXPECT_EQ(missing.diagnostic(), "Io(\"NotFound\")");
    EXPECT_EQ(AppError(K::AlreadyRecording).diagnostic(), "AlreadyRecording");
    // The provider is visible here although the user message for OpenAiWriting is the same as for
    // OpenAi, so this form can tell the two apart.
    EXPECT_EQ(AppError(K::MissingApiKey, Provider::OpenAiWriting).diagnostic(), "MissingApiKey(openai_writing)");
}

TEST(AppError, RemovingAMissingFileIsIoNotFound) {
    std::error_code ec;
    // The outcome of this call is not checked; the rename below overwrites ec.
    std::filesystem::remove("/nonexistent-tolvarin/dir/file", ec);
    // remove() answers false without error for a missing leaf; a missing
    // parent on rename gives the OS error.
    std::filesystem::rename("/nonexistent-tolvarin/a", "/nonexistent-tolvarin/b", ec);
    // Stops the test if the rename reported no error, because the conversion below would then have
    // nothing to describe.
    ASSERT_TRUE(ec);
    // A std::error_code for a missing path must give the same "NotFound" text as the errno route.
    AppError e = AppError::from_error_code(ec);
    EXPECT_EQ(e.code(), "io_error");
    EXPECT_EQ(e.message(), "NotFound");
}

// Fails for odd input, including negative odd numbers, whose remainder of -1 also counts as true.
// Zero is even and yields 0.
Result<int> half(int v) {
    if (v % 2) return fail(AppError(K::Io, "odd"));
    return v / 2;
}

// Chains two fallible steps. An error from either one leaves the function at once as its own
// result, so the second half() runs only on a value the first produced.
Result<int> quarter(int v) {
    int h = TRY(half(v));
    return TRY(half(h));
}

Result<void> check_even(int v) {
    // Only success or failure matters here; the halved number is dropped. It also shows that TRY
    // can pass an error from a Result<int> out of a function returning Result<void>.
    TRY(half(v));
    // Empty braces build the successful Result<void>.
    return {};
}

TEST(AppError, TryPropagatesTheFirstError) {
    // 8 is halved to 4 and then to 2, so both steps succeed.
    EXPECT_EQ(quarter(8).value(), 2);
    // 6 is halved to 3, which is odd, so the error comes from the second step and keeps its text
    // on the way out.
    EXPECT_EQ(quarter(6).error().message(), "odd");
    EXPECT_TRUE(check_even(2).has_value());
    EXPECT_EQ(check_even(3).error().code(), "io_error");
}

}  // namespace
}  // namespace tolvarin
