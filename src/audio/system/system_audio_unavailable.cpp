/*
 * Words the reasons for missing system audio as application errors, and reads a reason back out of
 * such an error. to_app_error() wraps reason() in a fixed lead and end, and could_not_start()
 * strips the same two constants, so both must keep using them. A denied permission becomes its own
 * error kind, which carries no reason text.
 */
#include "audio/system/system_audio_unavailable.h"

namespace tolvarin::audio::system {
namespace {

// The warning for a source that did not start wraps its reason in these.
constexpr std::string_view kUnavailableLead =
    "Recording continues with your microphone only: system audio is unavailable (";
constexpr std::string_view kUnavailableEnd = ").";

}  // namespace

std::string SystemAudioUnavailable::reason() const {
    switch (kind_) {
        case Kind::Os: return text_ + " (code " + std::to_string(code_) + ")";
        case Kind::PermissionDenied: return "permission denied";
        case Kind::Failed:
        case Kind::Other: break;
    }
    return text_;
}

AppError SystemAudioUnavailable::to_app_error() const {
    if (kind_ == Kind::PermissionDenied) return AppError(AppError::Kind::SystemAudioDenied);
    return AppError(AppError::Kind::SystemAudioUnavailable,
                    std::string(kUnavailableLead) + reason() + std::string(kUnavailableEnd));
}

AppError SystemAudioUnavailable::to_lost_app_error() const {
    if (kind_ == Kind::PermissionDenied) return AppError(AppError::Kind::SystemAudioDenied);
    return AppError(AppError::Kind::SystemAudioUnavailable,
                    "System audio stopped (" + reason() + "); the rest of this recording has your microphone only.");
}

SystemAudioUnavailable SystemAudioUnavailable::could_not_start(const AppError& start_error) {
    const std::string& text = start_error.text();
    // The text must be longer than lead and end together, so an empty reason gets the plain
    // sentence. A text wrapping "timed out" gives "system audio could not start: timed out"; a
    // MicUnavailable error from a source's start fails the kind test and gives the plain sentence
    // too.
    if (start_error.kind() == AppError::Kind::SystemAudioUnavailable && text.starts_with(kUnavailableLead) &&
        text.ends_with(kUnavailableEnd) && text.size() > kUnavailableLead.size() + kUnavailableEnd.size()) {
        const std::string reason =
            text.substr(kUnavailableLead.size(), text.size() - kUnavailableLead.size() - kUnavailableEnd.size());
        return failed(std::string(kCouldNotStart) + ": " + reason);
    }
    return failed(kCouldNotStart);
}

}  // namespace tolvarin::audio::system
