/*
 * Converts local times to and from the import's text form and picks the recording time of a file.
 * Parsing tries one strict fixed-width reader on four layouts, its helpers sharing a position that
 * moves forward as each piece matches. Both recorded-time functions gather a movie header and a
 * stat result, then leave the choice between header, modification time and clock to one common
 * routine.
 */
#include "library/import/import_time.h"

#include <array>
#include <cctype>
#include <ctime>

#include <sys/stat.h>

#include "audio/mp4/mvhd.h"
#include "core/text/unicode.h"

namespace tolvarin::import {
namespace {

// Reads exactly `n` digits at `pos`.
std::optional<int> digits(std::string_view s, std::size_t& pos, std::size_t n) {
    if (pos + n > s.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // The position moves only after all n digits were read, so a failed call leaves it where it
    // was.
    pos += n;
    return value;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

// The month must be 1 to 12, since month - 1 indexes the table. February has 28 days in 1900 and
// 29 in 2000.
int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

std::optional<LocalDateTime> parse_form(std::string_view s, char separator, bool seconds) {
    std::size_t pos = 0;
    LocalDateTime t;
    auto year = digits(s, pos, 4);
    if (!year || !expect(s, pos, '-')) return std::nullopt;
    auto month = digits(s, pos, 2);
    if (!month || !expect(s, pos, '-')) return std::nullopt;
    auto day = digits(s, pos, 2);
    if (!day || !expect(s, pos, separator)) return std::nullopt;
    auto hour = digits(s, pos, 2);
    if (!hour || !expect(s, pos, ':')) return std::nullopt;
    auto minute = digits(s, pos, 2);
    if (!minute) return std::nullopt;
    std::optional<int> second = 0;
    if (seconds && (!expect(s, pos, ':') || !(second = digits(s, pos, 2)))) return std::nullopt;
    // Leftover text fails the form: "2024-05-01T10:15:30" read without seconds stops after 16 of
    // its 19 characters.
    if (pos != s.size()) return std::nullopt;
    // The month range is tested first, so days_in_month is not reached with an index outside its
    // table.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    t.year = *year;
    t.month = *month;
    t.day = *day;
    t.hour = *hour;
    t.minute = *minute;
    t.second = *second;
    return t;
}

}  // namespace

std::string format_time(const LocalDateTime& t) {
    // Seconds are dropped: 10:15:42 comes back from parse_time as 10:15:00.
    return format_local(t, "%Y-%m-%dT%H:%M");
}

std::optional<LocalDateTime> parse_time(std::string_view text) {
    const std::string_view s = text::trim_white_space(text);
    // The forms differ in separator or length, so at most one fits a given text and their order
    // does not change the result.
    for (const auto& [separator, seconds] : {std::pair{'T', false}, {'T', true}, {' ', false}, {' ', true}}) {
        if (auto t = parse_form(s, separator, seconds)) return t;
    }
    return std::nullopt;
}

LocalDateTime local_from_unix(long long seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&when, &tm);
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

LocalDateTime local_now() {
    return local_from_unix(static_cast<long long>(std::time(nullptr)));
}

namespace {

LocalDateTime recorded_from(const std::optional<audio::mp4::MovieHeader>& header, const struct stat* st) {
    const long long now = static_cast<long long>(std::time(nullptr));
    // An unset time of 0 stops here. 3,786,912,000 passes and gives 1,704,067,200, the start of
    // 2024 in UTC.
    if (header && header->creation_time > static_cast<std::uint64_t>(kMp4EpochOffset)) {
        const long long seconds = static_cast<long long>(header->creation_time) - kMp4EpochOffset;
        if (seconds > kEarliestRecording && seconds <= now) return local_from_unix(seconds);
    }
    if (st) return local_from_unix(static_cast<long long>(st->st_mtim.tv_sec));
    return local_from_unix(now);
}

}  // namespace

LocalDateTime recorded_time(const std::filesystem::path& path) {
    const auto header = audio::mp4::read_mvhd(path);
    struct stat st {};
    return recorded_from(header, ::stat(path.c_str(), &st) == 0 ? &st : nullptr);
}

LocalDateTime recorded_time_of(int fd) {
    struct stat st {};
    // The header reader needs the size from fstat, so without it the header is skipped too and the
    // current time is used.
    if (::fstat(fd, &st) != 0) return recorded_from(std::nullopt, nullptr);
    return recorded_from(audio::mp4::read_mvhd_at(fd, static_cast<std::uint64_t>(st.st_size)), &st);
}

}  // namespace tolvarin::import
