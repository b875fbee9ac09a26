#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/time/local_date_time.h"

// The local times of the import: when a file was recorded, as the import
// sheet shows and accepts it.
namespace tolvarin::import {

// MP4 times count from 1904-01-01 UTC.
inline constexpr long long kMp4EpochOffset = 2'082'844'800;
// A creation time before 2001 is a camera or phone that never had its clock
// set, not a real recording time.
inline constexpr long long kEarliestRecording = 978'307'200;

// "%Y-%m-%dT%H:%M".
std::string format_time(const LocalDateTime& t);

// The first of "%Y-%m-%dT%H:%M", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M",
// "%Y-%m-%d %H:%M:%S" that parses the whole trimmed text.
std::optional<LocalDateTime> parse_time(std::string_view text);

// The instant of a Unix second in the system's local time zone.
LocalDateTime local_from_unix(long long seconds);
LocalDateTime local_now();

// The movie header's creation time when it is believable (after 2000 and
// not in the future), else the modification time, else now. Never fails.
LocalDateTime recorded_time(const std::filesystem::path& path);
// The same for a file already open.
LocalDateTime recorded_time_of(int fd);

}  // namespace tolvarin::import
