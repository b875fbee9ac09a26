#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/settings/recording_type.h"

// Reading the template of a kind through its layers: the project's
// .templates folder, then the library root's, then the built-in text. The
// first layer with a file for the kind wins; a file there that cannot be used
// is an error, never a reason to fall through to the next layer.
namespace tolvarin::templates {

inline constexpr std::string_view kFolderName = ".templates";

// A template is an instruction for a writer, never a document: a file over
// this is refused rather than sent to a model whole.
inline constexpr std::uint64_t kMaxBytes = 64 * 1024;

// A folder that is missing or cannot be examined is no error; a symbolic link
// or anything but a folder is (Template).
Result<void> check_dir(const std::filesystem::path& folder);

// The Template error for a file over kMaxBytes, named "{label}/{file name}".
AppError invalid(std::string_view label, RecordingType kind);

// The untrimmed text of the layer's file for the kind; nothing when the layer
// has no such file; a Template error naming "{label}/{file name}" when the
// file is a link, not a regular file, too large, unreadable, not UTF-8 or
// blank.
Result<std::optional<std::string>> read_layer(const std::filesystem::path& folder, std::string_view label,
                                              RecordingType kind);

// The template of `kind` for a recording of `project` in the library `root`.
Result<std::string> read(const std::filesystem::path& root, std::string_view project, RecordingType kind);

}  // namespace tolvarin::templates
