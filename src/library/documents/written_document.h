#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/recording_type.h"

namespace tolvarin::documents {

// Whether the file of that name is a regular file of the recording folder.
using IsDocument = std::function<bool(std::string_view name)>;

// The written document ("summary.md" or "prompt.md") a recording folder
// shows: the one pipeline.json names as `output`; without a name, the
// document of the recording's kind when it is a regular file, else the other
// one. A write-again resets the name and changes the kind before it writes,
// so after one that failed the earlier document is still there under the
// other kind's name, and it is what the folder holds. Nothing when no such
// document exists (a named one counts even when missing: it is the name the
// listing reports).
//
// The viewer, the listing, search and sharing all take the document by this
// one rule; each looks at the folder its own way (by path, through an open
// folder), which `is_document` answers.
std::optional<std::string> written_document(const std::optional<RecordingType>& kind,
                                            const std::optional<std::string>& named, const IsDocument& is_document);

// The same, looking at recording_dir by its path.
std::optional<std::string> written_document(const std::filesystem::path& recording_dir,
                                            const std::optional<RecordingType>& kind,
                                            const std::optional<std::string>& named);

}  // namespace tolvarin::documents
