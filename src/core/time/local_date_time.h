#pragma once

#include <cstdint>
#include <string>

namespace tolvarin {

// A local date and time without a zone, as the clock answers it.
struct LocalDateTime {
    int year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::uint32_t nanosecond = 0;

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// Formats with strftime conversions ("%Y%m%d-%H%M", "%Y-%m-%dT%H:%M:%S").
std::string format_local(const LocalDateTime& t, const char* pattern);

}  // namespace tolvarin
