/*
 * Copies the calendar fields into a std::tm for strftime; a result too long for buf's 127
 * characters comes back as an empty string.
 */
#include "core/time/local_date_time.h"

#include <ctime>

namespace tolvarin {

std::string format_local(const LocalDateTime& t, const char* pattern) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    char buf[128];
    std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

}  // namespace tolvarin
