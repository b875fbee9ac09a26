#include "audio/system/system_audio_unavailable.h"

namespace tolvarin::audio::system {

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
                    "Recording continues with your microphone only: system audio is unavailable (" + reason() + ").");
}

AppError SystemAudioUnavailable::to_lost_app_error() const {
    if (kind_ == Kind::PermissionDenied) return AppError(AppError::Kind::SystemAudioDenied);
    return AppError(AppError::Kind::SystemAudioUnavailable,
                    "System audio stopped (" + reason() + "); the rest of this recording has your microphone only.");
}

}  // namespace tolvarin::audio::system
