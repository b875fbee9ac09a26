#include "recording/recorder/recover_partial.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

#include "recording/encoder/file_writes.h"
#include "recording/encoder/finish_fragmented.h"
#include "recording/recorder/recorder.h"

namespace tolvarin::recording::recorder {

namespace fs = std::filesystem;

Result<fs::path> recover_partial(const fs::path& dir) {
    const fs::path partial = dir / kPartialName;
    const fs::path audio = dir / kAudioName;
    // Left by a finish that was cut off before its rename; the partial file
    // beside it is still whole.
    std::error_code ignored;
    fs::remove(encoder::finishing_path(partial), ignored);

    // Finished in place first, as the encoder does, so a crash between the
    // two renames leaves a partial file that the next start renames as is.
    TRY(encoder::finish_fragmented(partial, std::nullopt));
    if (std::rename(partial.c_str(), audio.c_str()) != 0) return fail(AppError::from_errno(errno));
    TRY(encoder::sync_dir(dir));
    return audio;
}

}  // namespace tolvarin::recording::recorder
