#include "recording/recorder/recover_partial.h"

#include <optional>
#include <string>

#include "core/files/folder_writes.h"
#include "recording/encoder/file_writes.h"
#include "recording/encoder/finish_fragmented.h"
#include "recording/recorder/recorder.h"

namespace tolvarin::recording::recorder {

namespace fs = std::filesystem;

Result<fs::path> recover_partial(const atomic::Folder& dir) {
    // Left by a finish that was cut off before its rename; the partial file
    // beside it is still whole.
    (void)atomic::remove_at(dir, encoder::finishing_path(std::string(kPartialName)).native());

    // Finished in place first, as the encoder does, so a crash between the
    // two renames leaves a partial file that the next start renames as is.
    TRY(encoder::finish_fragmented(dir, kPartialName, std::nullopt));
    if (auto renamed = atomic::rename_at(dir, kPartialName, kAudioName); !renamed) {
        return fail(AppError::from_errno(renamed.error()));
    }
    TRY(encoder::sync_dir(dir));
    return dir.path() / kAudioName;
}

}  // namespace tolvarin::recording::recorder
