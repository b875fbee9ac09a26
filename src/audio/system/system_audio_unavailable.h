#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error/app_error.h"

namespace tolvarin::audio::system {

// The fixed texts of the failures.
inline constexpr std::string_view kTimedOut = "timed out";
inline constexpr std::string_view kFormatUnsupported = "system audio format unsupported";
inline constexpr std::string_view kCouldNotStart = "system audio could not start";
inline constexpr std::string_view kStopped = "system audio stopped";
inline constexpr std::string_view kCaptureThreadEnded = "capture thread ended";
inline constexpr std::string_view kServerError = "PulseAudio error";
inline constexpr std::string_view kNoOutputDevice = "no output device";

// Why system audio is not in a recording; becomes the user's warning.
class SystemAudioUnavailable {
public:
    enum class Kind { Failed, Os, PermissionDenied, Other };

    static SystemAudioUnavailable failed(std::string_view text) { return {Kind::Failed, std::string(text), 0}; }
    static SystemAudioUnavailable os(std::string_view text, std::int64_t code) {
        return {Kind::Os, std::string(text), code};
    }
    static SystemAudioUnavailable permission_denied() { return {Kind::PermissionDenied, {}, 0}; }
    static SystemAudioUnavailable other(std::string_view text) { return {Kind::Other, std::string(text), 0}; }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    std::int64_t code() const { return code_; }

    // "text", "text (code n)" or "permission denied".
    std::string reason() const;
    // For a start that failed.
    AppError to_app_error() const;
    // For system audio that stopped during a recording.
    AppError to_lost_app_error() const;

    // Why a started source did not start, from the error its start
    // returned: "system audio could not start", followed by the source's own
    // reason when the error carries one, so the warning names the server's
    // words rather than only that something failed.
    static SystemAudioUnavailable could_not_start(const AppError& start_error);

    friend bool operator==(const SystemAudioUnavailable&, const SystemAudioUnavailable&) = default;

private:
    SystemAudioUnavailable(Kind kind, std::string text, std::int64_t code)
        : kind_(kind), text_(std::move(text)), code_(code) {}

    Kind kind_;
    std::string text_;
    std::int64_t code_;
};

}  // namespace tolvarin::audio::system
