/*
 * Turns shortcut text into a Hotkey, or into an error whose message can be shown.
 * validate_accelerator trims the text, refuses control characters and passes text within the byte
 * limit to parse, which splits it on "+" and looks the pieces up in the name tables and number
 * patterns. When no hotkey comes out, the same trimmed text is shortened and made printable for
 * the message. Nothing is kept between calls.
 */
#include "core/shortcut/accelerator.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "core/text/unicode.h"

namespace tolvarin::shortcut {
namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of a multi-byte UTF-8 character
// pass through untouched.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The result is a view into the caller's text and must not outlive it. Text of blanks only gives
// an empty view, which parse refuses.
std::string_view trim_ascii(std::string_view s) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

enum class Mod { Alt, Control, Shift, Super };

// "CommandOrControl" gives Control, yet "Command" alone gives Super. Names are compared whole, so
// the order of the rows does not matter.
constexpr std::array<std::pair<std::string_view, Mod>, 12> kModifierNames{{
    {"CommandOrControl", Mod::Control}, {"CmdOrCtrl", Mod::Control},
    {"Command", Mod::Super}, {"Cmd", Mod::Super}, {"Super", Mod::Super}, {"Meta", Mod::Super},
    {"Control", Mod::Control}, {"Ctrl", Mod::Control},
    {"Alt", Mod::Alt}, {"Option", Mod::Alt}, {"AltGr", Mod::Alt},
    {"Shift", Mod::Shift},
}};

// Names beyond the single letters and digits, F1-F24, KeyA-KeyZ, Digit0-Digit9
// and Numpad0-Numpad9 / num0-num9, which are recognised by pattern.
constexpr std::array<std::pair<std::string_view, Key>, 55> kKeyNames{{
    {"Space", Key::Space}, {"Tab", Key::Tab}, {"Enter", Key::Enter}, {"Return", Key::Enter},
    {"Escape", Key::Escape}, {"Esc", Key::Escape}, {"Backspace", Key::Backspace},
    {"Delete", Key::Delete}, {"Del", Key::Delete}, {"Insert", Key::Insert},
    {"Home", Key::Home}, {"End", Key::End}, {"PageUp", Key::PageUp}, {"PageDown", Key::PageDown},
    {"Up", Key::Up}, {"Down", Key::Down}, {"Left", Key::Left}, {"Right", Key::Right},
    {"ArrowUp", Key::Up}, {"ArrowDown", Key::Down}, {"ArrowLeft", Key::Left}, {"ArrowRight", Key::Right},
    {"-", Key::Minus}, {"Minus", Key::Minus}, {"=", Key::Equal}, {"Equal", Key::Equal},
    {"[", Key::BracketLeft}, {"BracketLeft", Key::BracketLeft},
    {"]", Key::BracketRight}, {"BracketRight", Key::BracketRight},
    {"\\", Key::Backslash}, {"Backslash", Key::Backslash},
    {";", Key::Semicolon}, {"Semicolon", Key::Semicolon}, {"'", Key::Quote}, {"Quote", Key::Quote},
    {",", Key::Comma}, {"Comma", Key::Comma}, {".", Key::Period}, {"Period", Key::Period},
    {"/", Key::Slash}, {"Slash", Key::Slash}, {"`", Key::Backquote}, {"Backquote", Key::Backquote},
    {"Plus", Key::Plus},
    {"numadd", Key::NumpadAdd}, {"NumpadAdd", Key::NumpadAdd},
    {"numsub", Key::NumpadSubtract}, {"NumpadSubtract", Key::NumpadSubtract},
    {"nummult", Key::NumpadMultiply}, {"NumpadMultiply", Key::NumpadMultiply},
    {"numdiv", Key::NumpadDivide}, {"NumpadDivide", Key::NumpadDivide},
    {"numdec", Key::NumpadDecimal}, {"NumpadDecimal", Key::NumpadDecimal},
}};

// Relies on A-Z, Digit0-Digit9, F1-F24 and Numpad0-Numpad9 each standing in unbroken order in Key.
// An enumerator inserted inside such a run would shift the keys after it. offset(Key::F1, 4) is
// F5.
Key offset(Key first, int n) { return static_cast<Key>(static_cast<int>(first) + n); }

// The number that a name ends with after `prefix`, when the rest is 1 or 2
// digits without a leading zero.
std::optional<int> numbered(std::string_view name, std::string_view prefix) {
    // A name no longer than the prefix has no digits left, so "num" gives nothing instead of 0.
    if (name.size() <= prefix.size() || !same_name(name.substr(0, prefix.size()), prefix)) return std::nullopt;
    std::string_view digits = name.substr(prefix.size());
    // "0" passes but "05" does not. Two digits at the most also keep n at 99 or below, so the sum
    // cannot overflow.
    if (digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return std::nullopt;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Single letters and digits come first, so "F" is the letter while "F5" reaches the function key
// pattern. A single punctuation mark falls through to the table at the end.
std::optional<Key> parse_key(std::string_view name) {
    if (name.size() == 1) {
        char c = lower(name[0]);
        if (c >= 'a' && c <= 'z') return offset(Key::A, c - 'a');
        if (c >= '0' && c <= '9') return offset(Key::Digit0, c - '0');
    }
    if (name.size() == 4 && same_name(name.substr(0, 3), "Key")) {
        char c = lower(name[3]);
        if (c >= 'a' && c <= 'z') return offset(Key::A, c - 'a');
    }
    // "F12" gives 12 and so the key 11 places after F1. "F0" and "F25" are numbers too, but fail
    // the range and match nothing further down.
    if (auto n = numbered(name, "F"); n && *n >= 1 && *n <= 24) return offset(Key::F1, *n - 1);
    if (auto n = numbered(name, "Digit"); n && *n <= 9) return offset(Key::Digit0, *n);
    if (auto n = numbered(name, "Numpad"); n && *n <= 9) return offset(Key::Numpad0, *n);
    // For "Numpad5" this prefix would leave "pad5", which is no number, so the short and the long
    // spelling do not get mixed up.
    if (auto n = numbered(name, "num"); n && *n <= 9) return offset(Key::Numpad0, *n);
    if (same_name(name, "NumpadEnter")) return Key::NumpadEnter;
    for (const auto& [known, key] : kKeyNames) {
        if (same_name(name, known)) return key;
    }
    return std::nullopt;
}

std::optional<Mod> parse_modifier(std::string_view name) {
    for (const auto& [known, mod] : kModifierNames) {
        if (same_name(name, known)) return mod;
    }
    return std::nullopt;
}

// Every token before the last "+" has to be a modifier and the last one a key. "Ctrl+Shift+F5"
// sets control, then shift, then takes F5 and stops. "A+Ctrl" fails at once, since "A" is no
// modifier.
std::optional<Hotkey> parse(std::string_view text) {
    Hotkey hotkey;
    std::size_t start = 0;
    while (true) {
        auto plus = text.find('+', start);
        std::string_view token = trim_ascii(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        // Catches "+X", "Ctrl+" and "Ctrl++". The plus key therefore has to be written by name, as
        // in "Ctrl+Plus".
        if (token.empty()) return std::nullopt;
        if (plus == std::string_view::npos) {
            auto key = parse_key(token);
            if (!key) return std::nullopt;
            hotkey.key = *key;
            break;
        }
        auto mod = parse_modifier(token);
        if (!mod) return std::nullopt;
        // Setting a flag twice changes nothing, so "Ctrl+Control+X" equals "Ctrl+X".
        switch (*mod) {
            case Mod::Alt: hotkey.modifiers.alt = true; break;
            case Mod::Control: hotkey.modifiers.control = true; break;
            case Mod::Shift: hotkey.modifiers.shift = true; break;
            case Mod::Super: hotkey.modifiers.super = true; break;
        }
        // After a trailing "+" this equals the size of the text; substr still accepts that and
        // gives the empty token refused above.
        start = plus + 1;
    }
    const Modifiers& m = hotkey.modifiers;
    // Shift alone is not enough, so "Shift+F5" is refused just as "F5" is.
    if (!m.alt && !m.control && !m.super) return std::nullopt;
    return hotkey;
}

// The first `count` characters of valid UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t count) {
    std::size_t offset = 0;
    for (std::size_t n = 0; n < count && offset < s.size(); ++n) text::next_code_point(s, offset);
    return s.substr(0, offset);
}

// Bytes that do not decode give no code point and are passed over here; they are left for parse to
// refuse.
bool has_control(std::string_view s) {
    std::size_t offset = 0;
    while (offset < s.size()) {
        const std::optional<char32_t> c = text::next_code_point(s, offset);
        if (c && text::is_control(*c)) return true;
    }
    return false;
}

// Whether a reader would see anything of `s` at all; bytes that are not UTF-8
// show as U+FFFD.
bool has_visible(std::string_view s) {
    std::size_t offset = 0;
    while (offset < s.size()) {
        const std::optional<char32_t> c = text::next_code_point(s, offset);
        if (!c || !text::is_hidden_in_message(*c)) return true;
    }
    return false;
}

// What a refused shortcut's message names by its code: besides what no
// message shows, the blanks other than the space and the code points that
// stand for nothing, which a reader takes for a space or a box ("Ctrl+ X").
bool named_in_shortcut(char32_t c) {
    if (text::is_hidden_in_message(c) || text::is_unassigned_or_private(c)) return true;
    return c != U' ' && text::is_white_space(c);
}

AppError invalid(std::string message) { return AppError(AppError::Kind::ShortcutInvalid, std::move(message)); }

}  // namespace

Result<Hotkey> validate_accelerator(std::string_view text) {
    // Trimming precedes the control check, so blanks at the ends are forgiven and only what is
    // left inside can be refused.
    std::string_view trimmed = text::trim_white_space(text);
    if (trimmed.empty()) return fail(invalid(std::string(kEmptyShortcut)));
    // Names are split on "+" and trimmed of blanks, so a line break inside
    // ("Ctrl+\r\nX") would otherwise parse, be saved and be echoed raw.
    if (has_control(trimmed)) return fail(invalid(std::string(kControlInShortcut)));
    std::optional<Hotkey> hotkey;
    // The limit counts bytes after trimming, blanks around "+" included. Longer text is not parsed
    // at all and ends as an invalid shortcut, even if its names are known.
    if (trimmed.size() <= kMaxAcceleratorBytes) hotkey = parse(trimmed);
    if (!hotkey) {
        // The test counts bytes but the cut counts characters, so no character is split. Forty
        // characters of three bytes make 120 bytes, over the limit, yet all forty are kept.
        std::string_view cut = trimmed.size() > kMaxAcceleratorBytes ? first_chars(trimmed, kMaxAcceleratorBytes)
                                                                     : trimmed;
        if (!has_visible(cut)) return fail(invalid(std::string(kUnprintableShortcut)));
        // Invisible characters are named by their codes: left out, they would
        // make "Ctrl+<U+200B>X" read as the valid Ctrl+X.
        return fail(invalid(text::printable(cut, named_in_shortcut) + std::string(kInvalidShortcutSuffix)));
    }
    return *hotkey;
}

}  // namespace tolvarin::shortcut
