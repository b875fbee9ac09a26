#include "core/storage/project_names.h"

#include <optional>

#include "core/text/unicode.h"

namespace tolvarin::storage {

namespace {

AppError invalid(std::string message) { return AppError(AppError::Kind::InvalidProjectName, std::move(message)); }

// Path separators of the platforms the library may be synced to, and NUL.
std::optional<std::string_view> forbidden_escape(char32_t c) {
    switch (c) {
        case U'/': return "/";
        case U':': return ":";
        case U'\\': return "\\\\";
        case U'\0': return "\\0";
        default: return std::nullopt;
    }
}

}  // namespace

Result<std::string> validate_project_name(std::string_view typed) {
    if (typed.empty()) return fail(invalid("Project name is empty"));
    // The rules judge the composed form, which is also the form kept: a name
    // typed with a combining accent and one typed with the accented letter
    // are one project. Bytes that are not UTF-8 are judged as they are and
    // refused below.
    const std::string normal = text::is_valid_utf8(typed) ? text::to_nfc(typed) : std::string(typed);
    const std::string_view name = normal;
    if (!text::is_trimmed(name)) return fail(invalid("Project name must not start or end with whitespace"));
    if (name.size() > kMaxProjectNameBytes) return fail(invalid("Project name is longer than 64 bytes"));

    bool visible = false;
    std::size_t offset = 0;
    while (offset < name.size()) {
        const std::optional<char32_t> c = text::next_code_point(name, offset);
        // Bytes that are not UTF-8 would make a folder that the library never
        // lists, so they are refused like other characters nobody can see.
        if (!c) return fail(invalid(std::string(kInvisibleCharacter)));
        if (const auto escaped = forbidden_escape(*c)) {
            return fail(invalid("Project name must not contain '" + std::string(*escaped) + "'"));
        }
        // U+2028 and U+2029 show as nothing and break the line a name
        // stands on, in a list or a message.
        if (text::is_control_or_format(*c) || text::is_hidden_in_message(*c)) {
            return fail(invalid(std::string(kInvisibleCharacter)));
        }
        // Nothing any font agrees to draw: a name of them shows as boxes or
        // as nothing, and may mean something else once Unicode assigns them.
        if (text::is_unassigned_or_private(*c)) return fail(invalid(std::string(kUnassignedCharacter)));
        visible = visible || !text::is_blank_looking(*c);
    }
    // A name of fillers such as U+3164 passes every check above and still
    // shows as nothing in a list.
    if (!visible) return fail(invalid(std::string(kNoVisibleCharacter)));

    if (name.find("..") != std::string_view::npos) return fail(invalid("Project name must not contain \"..\""));
    if (name.front() == '.') return fail(invalid("Project name must not start with a dot"));
    if (name.back() == '.') return fail(invalid("Project name must not end with a dot"));

    const std::string_view stem = name.substr(0, name.find('.'));
    if (is_windows_reserved(stem)) return fail(invalid("\"" + std::string(stem) + "\" is a reserved system name"));

    if (text::to_lower(name) == "templates") return fail(invalid("\"templates\" is reserved"));
    return normal;
}

bool is_windows_reserved(std::string_view word) {
    const std::string upper = text::to_upper(word);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

std::string match_key(std::string_view name) { return text::to_nfc(text::to_lower(text::to_nfc(name))); }

bool names_match(std::string_view a, std::string_view b) { return match_key(a) == match_key(b); }

}  // namespace tolvarin::storage
