/*
 * Builds a recording's date, length and package name as text. The date and the package name are
 * cut from fixed positions of the folder name, which parse_folder must accept first; a rejected
 * name goes in unchanged. Only the project part of a package name is cleaned of refused
 * characters.
 */
#include "library/share/share_names.h"

#include <array>
#include <cstdio>

#include "core/storage/recording_folders.h"
#include "core/text/unicode.h"

namespace tolvarin::share {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kFallbackProject = "Tolvarin";

// Checks nothing: the caller must pass at least two characters, both ASCII digits. "07" gives 0 *
// 10 + 7 = 7.
int two_digits(std::string_view s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

std::string_view kind_word(std::optional<RecordingType> kind) {
    if (!kind) return "recording";
    switch (*kind) {
        case RecordingType::Meeting: return "meeting";
        case RecordingType::Brainstorm: return "brainstorm";
        case RecordingType::Prompt: return "prompt";
    }
    return "recording";
}

bool refused_in_name(char32_t c) {
    // Cc only: other invisible characters are legal in file names.
    const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
    return control || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' ||
           c == '\\' || c == '|';
}

std::string project_part(std::string_view project) {
    std::string cleaned;
    for (std::size_t i = 0; i < project.size();) {
        const std::size_t start = i;
        const std::optional<char32_t> c = text::next_code_point(project, i);
        // The call above moves i past what it read, so bytes that give no code point are copied as
        // they stand, and a refused character of several bytes becomes a single "-".
        if (c && refused_in_name(*c)) {
            cleaned += '-';
        } else {
            cleaned.append(project.substr(start, i - start));
        }
    }
    // The view points into cleaned, so the return copies it. " ..notes. " ends as "notes", and a
    // project of dots alone takes the fallback.
    std::string_view part = text::trim_white_space(cleaned);
    while (!part.empty() && part.front() == '.') part.remove_prefix(1);
    while (!part.empty() && part.back() == '.') part.remove_suffix(1);
    return part.empty() ? std::string(kFallbackProject) : std::string(part);
}

}  // namespace

std::string folder_date(std::string_view folder) {
    if (!storage::parse_folder(folder)) return std::string(folder);
    const int month = two_digits(folder.substr(4, 2));
    const int day = two_digits(folder.substr(6, 2));
    // The month check also guards the table below: 11 reads index 10, "Nov", while 0 or 13 would
    // fall outside it.
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::string(folder);
    std::string out = std::to_string(day) + " ";
    out += kMonths[month - 1];
    out += " ";
    out += folder.substr(0, 4);
    out += " ";
    out += folder.substr(9, 2);
    out += ":";
    out += folder.substr(11, 2);
    return out;
}

std::string duration(std::uint64_t ms) {
    const std::uint64_t seconds = ms / 1000;
    char text[32];
    // 3,599,999 ms is 3599 s and gives "59:59"; 3,723,000 ms is 3723 s and gives "1:02:03".
    if (ms < 3'600'000) {
        std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    }
    return text;
}

std::string package_name(std::string_view project, std::string_view folder, std::optional<RecordingType> kind) {
    std::string date(folder);
    // More than 12 characters means the four time digits at 9 to 12 are there and substr(13)
    // cannot throw; at exactly 13 it is empty, and a longer name keeps its tail.
    if (folder.size() > 12 && storage::parse_folder(folder)) {
        date = std::string(folder.substr(0, 4)) + "-" + std::string(folder.substr(4, 2)) + "-" +
               std::string(folder.substr(6, 2)) + "-" + std::string(folder.substr(9, 4)) +
               std::string(folder.substr(13));
    }
    return project_part(project) + "-" + date + "-" + std::string(kind_word(kind));
}

}  // namespace tolvarin::share
