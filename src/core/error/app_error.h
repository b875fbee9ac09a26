#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "core/error/io_kind.h"
#include "core/json/wire_fields.h"
#include "core/secrets/provider.h"

namespace tolvarin {

// The one error type of every command and background failure: a stable
// snake_case code that the front-end tests and a user-facing message.
class AppError {
public:
    // Declaration order is part of the contract (it is the variant index).
    enum class Kind : std::uint8_t {
        InvalidProjectName, InvalidRoot, AlreadyRecording, NotRecording, MicPermissionDenied,
        MicUnavailable, Encoder, Io, Settings, MissingApiKey, InvalidApiKey, KeyStore, Network,
        ProviderAuth, RateLimited, Transcription, Transform, TransformRefused, TransformTruncated,
        Template, AudioInvalid, TranscriptInvalid, PipelineBusy, PipelineInterrupted,
        RecordingNotFound, PipelineStateMissing, DocumentNotFound, ShortcutInvalid,
        ShortcutUnavailable, HotCornerUnsupported, SystemAudioDenied, SystemAudioUnavailable,
        WhisperUnavailable, WhisperModelMissing, WhisperModelInvalid, WriterUnavailable,
        WriterModelMissing, WriterFailed, ModelDownload, ModelChecksumMismatch, ModelDownloadBusy,
        InvalidOllamaUrl, InvalidOllamaModel, InvalidProxy, InvalidLanguage, ProjectExists,
        ProjectBusy, ProjectNotFound, RecordingBusy, ScreenshotUnsupported, Update, UpdateBusy,
        ImportFailed,
    };
    static constexpr int kKindCount = 53;

    enum class Payload : std::uint8_t { None, Text, Provider };

    // A variant without payload. Passing a kind that carries a payload gives
    // it an empty text (or the openai provider).
    explicit AppError(Kind kind);
    AppError(Kind kind, std::string text);
    AppError(Kind kind, Provider provider);

    static AppError io(std::string text) { return AppError(Kind::Io, std::move(text)); }
    static AppError io(IoKind kind) { return AppError(Kind::Io, std::string(io_kind_name(kind))); }
    static AppError from_errno(int err) { return io(io_kind_from_errno(err)); }
    static AppError from_error_code(const std::error_code& ec);
    static AppError transcription(std::string text) { return AppError(Kind::Transcription, std::move(text)); }
    static AppError transform(std::string text) { return AppError(Kind::Transform, std::move(text)); }

    Kind kind() const { return kind_; }
    static Payload payload_of(Kind kind);
    std::string_view code() const { return code_of(kind_); }
    static std::string_view code_of(Kind kind);
    static std::string_view variant_name(Kind kind);

    std::string message() const;
    // The carried text (empty for variants without one).
    const std::string& text() const;
    // The carried provider; OpenAi for variants without one.
    Provider provider() const;

    // "code: message", for log lines.
    std::string display() const;
    // "Variant(payload)", only for log lines.
    std::string diagnostic() const;
    // The wire record: {"code":…,"message":…}, compact.
    std::string to_json() const;

    friend bool operator==(const AppError&, const AppError&) = default;

private:
    Kind kind_;
    std::variant<std::monostate, std::string, Provider> payload_;
};

// The wire record of an error: its code and message, in that order.
struct AppErrorRecord {
    std::string code;
    std::string message;
};

constexpr auto wire_fields(std::type_identity<AppErrorRecord>) {
    return std::tuple{json::field("code", &AppErrorRecord::code), json::field("message", &AppErrorRecord::message)};
}

inline AppErrorRecord wire_record(const AppError& error) { return {std::string(error.code()), error.message()}; }

}  // namespace tolvarin
