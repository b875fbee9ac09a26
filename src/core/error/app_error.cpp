/*
 * Turns an error kind and its optional payload into a code, a message for the user and the forms
 * for display, diagnostics and JSON. A table holds one row per kind, and info() looks it up. The
 * constructors let the row decide what payload_ holds, whatever the caller passed, so the methods
 * that read it can rely on payload and kind matching. message() words a few kinds itself and
 * leaves the others to the row's pattern; display() builds on message(), while diagnostic() shows
 * the variant name with the raw payload.
 */
#include "core/error/app_error.h"

#include <array>

#include "core/json/json.h"
#include "core/json/wire_write.h"
#include "core/secrets/key_store_error.h"

namespace tolvarin {
namespace {

using Kind = AppError::Kind;
using Payload = AppError::Payload;

// What is fixed about a kind. The views point at string literals, which live as long as the
// program, so code_of() and variant_name() can hand them out without a copy.
struct VariantInfo {
    std::string_view name;
    std::string_view code;
    Payload payload;
    // Empty: the message is the carried text. With "{}": the text is put in
    // its place. Otherwise a fixed sentence.
    std::string_view message;
};

// Rows are found by position, so they must stand in the order of AppError::Kind: two swapped rows
// still compile and give each kind the other's code and message. Too many rows do not compile, but
// too few leave blank ones at the end. A Text row's message must be empty or contain "{}", because
// message() passes it to fill().
constexpr std::array<VariantInfo, AppError::kKindCount> kVariants{{
    {"InvalidProjectName", "invalid_project_name", Payload::Text, ""},
    {"InvalidRoot", "invalid_root", Payload::Text, ""},
    {"AlreadyRecording", "already_recording", Payload::None, "A recording is already in progress"},
    {"NotRecording", "not_recording", Payload::None, "No recording is in progress"},
    {"MicPermissionDenied", "mic_permission_denied", Payload::None,
     "Allow Tolvarin under System Settings \u2192 Privacy & Security \u2192 Microphone"},
    {"MicUnavailable", "mic_unavailable", Payload::Text, ""},
    {"Encoder", "encoder_failed", Payload::Text, ""},
    {"Io", "io_error", Payload::Text, ""},
    {"Settings", "settings_error", Payload::Text, ""},
    {"MissingApiKey", "missing_api_key", Payload::Provider, "Add your {} API key in Settings, then Retry"},
    {"InvalidApiKey", "invalid_api_key", Payload::None, "That does not look like an API key"},
    {"KeyStore", "key_store_error", Payload::Text, "Could not read or save the API key file ({})"},
    {"Network", "network_error", Payload::Text, ""},
    {"ProviderAuth", "provider_auth_failed", Payload::Text, ""},
    {"RateLimited", "rate_limited", Payload::Text, ""},
    {"Transcription", "transcription_failed", Payload::Text, ""},
    {"Transform", "transform_failed", Payload::Text, ""},
    {"TransformRefused", "transform_refused", Payload::None, "The model declined to process this transcript"},
    {"TransformTruncated", "transform_truncated", Payload::None, "The output was too long and was not saved"},
    {"Template", "template_invalid", Payload::Text, ""},
    {"AudioInvalid", "audio_invalid", Payload::Text, "The recording could not be read: {}"},
    {"TranscriptInvalid", "transcript_invalid", Payload::Text, "transcript.md could not be reused: {}"},
    {"PipelineBusy", "pipeline_busy", Payload::None, "This recording is already being processed"},
    {"PipelineInterrupted", "pipeline_interrupted", Payload::None, "Processing was interrupted; Retry to finish"},
    {"RecordingNotFound", "recording_not_found", Payload::None, "That recording does not exist"},
    {"PipelineStateMissing", "pipeline_state_missing", Payload::None,
     "This recording has no pipeline state to retry"},
    {"DocumentNotFound", "document_not_found", Payload::Text, "{} has not been written yet"},
    {"ShortcutInvalid", "shortcut_invalid", Payload::Text, ""},
    {"ShortcutUnavailable", "shortcut_unavailable", Payload::Text, ""},
    {"HotCornerUnsupported", "hot_corner_unsupported", Payload::None, "Hot corner is not available on this system"},
    {"SystemAudioDenied", "system_audio_denied", Payload::None,
     "Recording continues with your microphone only. To include system audio, allow Tolvarin in System "
     "Settings \u203a Privacy & Security \u203a Screen Recording, then restart Tolvarin."},
    {"SystemAudioUnavailable", "system_audio_unavailable", Payload::Text, ""},
    {"WhisperUnavailable", "whisper_unavailable", Payload::None,
     "This build does not include local transcription; choose OpenAI in Settings"},
    {"WhisperModelMissing", "whisper_model_missing", Payload::None,
     "Download the local transcription model in Settings, then Retry"},
    {"WhisperModelInvalid", "whisper_model_invalid", Payload::Text,
     "The local transcription model could not be loaded: {}"},
    {"WriterUnavailable", "writer_unavailable", Payload::None,
     "This build does not include writing on this computer; choose another writer in Settings"},
    {"WriterModelMissing", "writer_model_missing", Payload::None,
     "Download the writing model in Settings \u203a Transcription, then Retry"},
    {"WriterFailed", "writer_failed", Payload::Text, "Writing on this computer failed: {}"},
    {"ModelDownload", "model_download_failed", Payload::Text, ""},
    {"ModelChecksumMismatch", "model_checksum_mismatch", Payload::None,
     "The download was damaged and has been deleted. Try again"},
    {"ModelDownloadBusy", "model_download_busy", Payload::None, "The model is already downloading"},
    {"InvalidOllamaUrl", "invalid_ollama_url", Payload::None,
     "Enter an http:// or https:// URL without a username, password, query or fragment"},
    {"InvalidOllamaModel", "invalid_ollama_model", Payload::None, "Enter an Ollama model name such as llama3.2"},
    {"InvalidProxy", "invalid_proxy", Payload::Text, ""},
    {"InvalidLanguage", "invalid_language", Payload::None, "Choose a language from the list"},
    {"ProjectExists", "project_exists", Payload::Text, "A project named \u201c{}\u201d already exists"},
    {"ProjectBusy", "project_busy", Payload::Text,
     "\u201c{}\u201d is recording or being processed; try again when it's done"},
    {"ProjectNotFound", "project_not_found", Payload::Text, "There is no project named \u201c{}\u201d"},
    {"RecordingBusy", "recording_busy", Payload::None,
     "This recording is still recording or being processed; try again when it's done"},
    {"ScreenshotUnsupported", "screenshot_unsupported", Payload::None,
     "Screenshots are not available on this system yet"},
    {"Update", "update_failed", Payload::Text, "Could not update Tolvarin: {}"},
    {"UpdateBusy", "update_busy", Payload::None,
     "Finish or stop the recording and wait until it is processed, then restart to update"},
    {"ImportFailed", "import_failed", Payload::Text, ""},
}};

// The index is not checked, so the value of kind must be below kKindCount.
const VariantInfo& info(Kind kind) { return kVariants[static_cast<std::size_t>(kind)]; }

// Puts text in place of the first "{}". The pattern must contain one: otherwise at is npos, and at
// + 2 wraps round to 1. Only the pattern is searched, so a "{}" inside text stays as it is. "Could
// not update Tolvarin: {}" has it at 27; with "disk full" the result is "Could not update
// Tolvarin: disk full".
std::string fill(std::string_view pattern, std::string_view text) {
    std::string out;
    auto at = pattern.find("{}");
    out.reserve(pattern.size() + text.size());
    out.append(pattern.substr(0, at));
    out.append(text);
    out.append(pattern.substr(at + 2));
    return out;
}

// The short failure words of a model download, turned into advice.
std::string model_download_message(const std::string& word) {
    // The words are matched whole and by case, so they must stay equal to what the download
    // reports.
    if (word == "disk full") {
        return "There isn't enough free disk space for the model. Free up some space and try again";
    }
    if (word == "incomplete" || word == "network error") {
        return "The download stopped. Check your internet connection and try again";
    }
    // A prefix match, so "HTTP 404" and "HTTP 503" get the same advice and the status number is
    // not shown.
    if ((word.size() >= 5 && word.starts_with("HTTP ")) || word == "larger than expected" ||
        word == "unexpected size") {
        return "The model can't be downloaded right now. Try again later";
    }
    // A word without a branch above reaches the user unchanged.
    return word;
}

// text() returns a reference, so its answer for an error without text needs an object that
// outlives the call.
const std::string kEmpty;

// The key-store error's message when the key is in a locked keyring that the
// user did not unlock: a job shows it for its key.
constexpr std::string_view kKeyringLocked = "The API key is in a locked keyring. Unlock the keyring, then try again";
// When the keyring was asked to unlock and failed or did not answer.
constexpr std::string_view kKeyringFailed = "The keyring that holds the API key did not answer. Try again";

}  // namespace

// A kind that needs a payload gets a default one, so payload_ holds the type its row names even
// when the caller gave nothing. WriterFailed made this way reads "Writing on this computer failed:
// " with nothing after the colon.
AppError::AppError(Kind kind) : kind_(kind) {
    switch (payload_of(kind)) {
        case Payload::None: break;
        case Payload::Text: payload_ = std::string(); break;
        case Payload::Provider: payload_ = Provider::OpenAi; break;
    }
}

// The text is kept only when the kind's row asks for text. Given to AlreadyRecording it is dropped
// and the fixed sentence stands; given to MissingApiKey it is dropped and the provider becomes
// OpenAi.
AppError::AppError(Kind kind, std::string text) : kind_(kind) {
    if (payload_of(kind) == Payload::Text) payload_ = std::move(text);
    else if (payload_of(kind) == Payload::Provider) payload_ = Provider::OpenAi;
}

// The mirror of the text constructor: a provider given to a Text kind is dropped and leaves an
// empty string.
AppError::AppError(Kind kind, Provider provider) : kind_(kind) {
    if (payload_of(kind) == Payload::Provider) payload_ = provider;
    else if (payload_of(kind) == Payload::Text) payload_ = std::string();
}

AppError AppError::from_error_code(const std::error_code& ec) {
    // On POSIX systems the values of these two categories are errno numbers. Another category
    // numbers its errors its own way, so its value would be misread as an errno; such an error
    // becomes IoKind::Other and its number is lost.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return from_errno(ec.value());
    }
    return io(IoKind::Other);
}

AppError::Payload AppError::payload_of(Kind kind) { return info(kind).payload; }
std::string_view AppError::code_of(Kind kind) { return info(kind).code; }
std::string_view AppError::variant_name(Kind kind) { return info(kind).name; }

// The reference points into this error when it carries text, so it must not be used after the
// error is gone.
const std::string& AppError::text() const {
    if (auto* s = std::get_if<std::string>(&payload_)) return *s;
    return kEmpty;
}

Provider AppError::provider() const {
    if (auto* p = std::get_if<Provider>(&payload_)) return *p;
    // Also the answer for kinds that carry no provider, so check payload_of() first where the
    // difference matters.
    return Provider::OpenAi;
}

std::string AppError::message() const {
    const VariantInfo& v = info(kind_);
    switch (kind_) {
        case Kind::MissingApiKey:
            // Takes the provider's display name, where diagnostic() takes its wire name.
            return fill(v.message, provider() == Provider::Anthropic ? "Anthropic" : "OpenAI");
        case Kind::DocumentNotFound:
            // "output" is not a file name to show, so it gets its own sentence; "transcript.md"
            // goes through the pattern and gives "transcript.md has not been written yet".
            if (text() == "output") return "No output has been written for this recording yet";
            return fill(v.message, text());
        case Kind::ModelDownload: return model_download_message(text());
        case Kind::KeyStore:
            // Not the file's fault: the key is there, behind the keyring's lock.
            if (text() == secrets::kLocked) return std::string(kKeyringLocked);
            if (text() == secrets::kKeyringFailed) return std::string(kKeyringFailed);
            // Any other key store text goes into the parentheses of the row's pattern below.
            break;
        default: break;
    }
    // The order of these tests matters: a fixed sentence has no "{}" and must return before
    // fill(), and an empty message means that the carried text is the whole message.
    if (v.payload == Payload::None) return std::string(v.message);
    if (v.message.empty()) return text();
    return fill(v.message, text());
}

// For example "not_recording: No recording is in progress".
std::string AppError::display() const {
    std::string out(code());
    out += ": ";
    out += message();
    return out;
}

// Shows the payload as stored, without the advice that message() may put in its place: a
// ModelDownload error with "disk full" gives ModelDownload("disk full").
std::string AppError::diagnostic() const {
    std::string out(variant_name(kind_));
    switch (payload_of(kind_)) {
        case Payload::None: break;
        // Written as a JSON string, so quotes and line breaks in the text come out escaped and the
        // closing parenthesis stays easy to find.
        case Payload::Text: out += "(" + json::dump_compact(json::Json(text())) + ")"; break;
        case Payload::Provider: out += "(" + std::string(provider_wire_name(provider())) + ")"; break;
    }
    return out;
}

std::string AppError::to_json() const {
    // Holds no path, so it cannot fail.
    return json::to_wire(*this).value_or(std::string());
}

}  // namespace tolvarin
