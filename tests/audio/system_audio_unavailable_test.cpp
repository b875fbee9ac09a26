/*
 * Runs a table of unavailability values through their conversions to a reason text and to two
 * AppError warnings, one for a source that never started and one for a source lost while
 * recording. The reason is embedded in brackets in both warnings, so a change to its wording shows
 * up in three expectations per row. Permission denial is the exception: both conversions give the
 * same SystemAudioDenied error, which carries no reason.
 */
#include "audio/system/system_audio_unavailable.h"

#include <gtest/gtest.h>

namespace tolvarin::audio::system {
namespace {

using Kind = AppError::Kind;

TEST(SystemAudioUnavailable, ReasonAndWarnings) {
    struct Case {
        const char* name;
        SystemAudioUnavailable value;
        const char* reason;
        // Expected from to_app_error(), when recording begins without system audio.
        AppError start_warning;
        // Expected from to_lost_app_error(), when system audio ends partway through a recording.
        AppError lost_warning;
    };
    const Case cases[] = {
        {"server error with its code", SystemAudioUnavailable::os(kServerError, -3805),
         "PulseAudio error (code -3805)",
         AppError(Kind::SystemAudioUnavailable,
                  "Recording continues with your microphone only: system audio is unavailable (PulseAudio error "
                  "(code -3805))."),
         AppError(Kind::SystemAudioUnavailable,
                  "System audio stopped (PulseAudio error (code -3805)); the rest of this recording has your "
                  "microphone only.")},
        {"stopped says it twice when lost", SystemAudioUnavailable::failed(kStopped), "system audio stopped",
         AppError(Kind::SystemAudioUnavailable,
                  "Recording continues with your microphone only: system audio is unavailable (system audio "
                  "stopped)."),
         AppError(Kind::SystemAudioUnavailable,
                  "System audio stopped (system audio stopped); the rest of this recording has your microphone "
                  "only.")},
        {"no output device", SystemAudioUnavailable::other(kNoOutputDevice), "no output device",
         AppError(Kind::SystemAudioUnavailable,
                  "Recording continues with your microphone only: system audio is unavailable (no output device)."),
         AppError(Kind::SystemAudioUnavailable,
                  "System audio stopped (no output device); the rest of this recording has your microphone only.")},
        {"permission denied", SystemAudioUnavailable::permission_denied(), "permission denied",
         AppError(Kind::SystemAudioDenied), AppError(Kind::SystemAudioDenied)},
    };
    for (const Case& c : cases) {
        // Adds the row name to a failure message, since every row fails at the same source lines.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.reason(), c.reason);
        EXPECT_EQ(c.value.to_app_error(), c.start_warning);
        EXPECT_EQ(c.value.to_lost_app_error(), c.lost_warning);
        // A source that did not start keeps its reason in the fallback.
        if (c.value.kind() != SystemAudioUnavailable::Kind::PermissionDenied) {
            // The start warning goes in and only its bracketed reason comes back behind a new
            // prefix, so "no output device" becomes "system audio could not start: no output
            // device". Denial is left out because its warning has no bracketed reason to recover.
            EXPECT_EQ(SystemAudioUnavailable::could_not_start(c.start_warning).reason(),
                      std::string("system audio could not start: ") + c.reason);
        }
    }
}

}  // namespace
}  // namespace tolvarin::audio::system
