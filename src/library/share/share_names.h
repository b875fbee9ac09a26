#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/recording_type.h"

// The words a share shows about a recording: its date, its length and the
// file name of its package. None of them fails.
namespace tolvarin::share {

// "15 Nov 2026 19:51" from a recording folder name; any other name as it is.
std::string folder_date(std::string_view folder);

// "22:14" below an hour, "1:02:03" from an hour on; seconds are truncated.
std::string duration(std::uint64_t ms);

// project-date-kind without an extension, such as
// "Inbox-2026-11-15-1951-meeting". Characters that file systems or mail
// programs refuse in the project part become "-".
std::string package_name(std::string_view project, std::string_view folder, std::optional<RecordingType> kind);

}  // namespace tolvarin::share
