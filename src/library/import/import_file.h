#pragma once

#include <filesystem>
#include <string_view>

#include "audio/libav/libav_api.h"
#include "core/error/result.h"
#include "core/platform/clock.h"
#include "library/import/import_records.h"
#include "library/import/import_source.h"
#include "recording/encoder/m4a_encoder.h"

namespace tolvarin::import {

// The name the audio of an import is written under until it is complete:
// hidden, and not the recorder's partial file, so that an import cut short
// is never taken for an interrupted recording.
inline constexpr std::string_view kImportingName = ".importing.m4a";

struct ImportedFolder {
    std::filesystem::path folder;
    bool project_created = false;
};

// Turns one confirmed file into a recording folder of root/project (the
// project's name as on disk): audio.m4a (a byte-for-byte copy of a native
// M4A, else transcoded; written as kImportingName until complete) and
// import.json, written last. The folder is named after the time the file
// was recorded. Any failure after the folder was claimed removes it again,
// and the project folder when this call made it and it is empty; the source
// file is never changed. A file that is not a native M4A is read with the
// FFmpeg that `libav` loads.
Result<ImportedFolder> import_file(const std::filesystem::path& root, std::string_view project,
                                   const ImportItem& item, ImportSource source,
                                   const recording::encoder::EncoderFactory& encoder, const Clock& clock,
                                   audio::libav::LibAvLoader& libav = audio::libav::process_loader());

}  // namespace tolvarin::import
