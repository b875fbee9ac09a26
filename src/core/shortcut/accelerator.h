#pragma once

#include <cstddef>
#include <string_view>

#include "core/error/result.h"

namespace tolvarin::shortcut {

// The key of a hotkey, named by its place on the keyboard.
enum class Key {
    // Letters and the digits of the main row.
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    // Function keys.
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23,
    F24,
    // Editing and navigation.
    Space, Tab, Enter, Escape, Backspace, Delete, Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right,
    // Punctuation of the main block; Plus is the key that types "+".
    Minus, Equal, BracketLeft, BracketRight, Backslash, Semicolon, Quote, Comma, Period, Slash, Backquote,
    Plus,
    // The numeric keypad.
    Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9, NumpadAdd,
    NumpadSubtract, NumpadMultiply, NumpadDivide, NumpadDecimal, NumpadEnter,
};

// Held modifiers. "CommandOrControl" is Control on this platform; "Command",
// "Super" and "Meta" are the Super (logo) key.
struct Modifiers {
    bool alt = false;
    bool control = false;
    bool shift = false;
    bool super = false;

    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct Hotkey {
    Modifiers modifiers;
    Key key = Key::Space;

    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

inline constexpr std::size_t kMaxAcceleratorBytes = 64;
// Follows the offending text in the message of ShortcutInvalid.
inline constexpr std::string_view kInvalidShortcutSuffix = " is not a valid shortcut";
// The messages when there is no text to show in front of it.
inline constexpr std::string_view kEmptyShortcut = "The shortcut is empty";
inline constexpr std::string_view kUnprintableShortcut = "The shortcut holds only invisible characters";
inline constexpr std::string_view kControlInShortcut = "A shortcut must not contain control characters";

// Parses an accelerator such as "CommandOrControl+Shift+Space": modifier
// names and one key joined by "+", names without regard to case, blanks
// around the whole text ignored. At least one of Alt, Control or Command must
// be held, so that a shortcut never steals plain typing. Else ShortcutInvalid
// whose message is the text (its first 64 characters when longer than 64
// bytes, characters a message must not show, blanks other than the space,
// and unassigned and private-use code points written as their codes, as
// text::printable writes them) and " is not a valid shortcut",
// kEmptyShortcut for an empty text, kUnprintableShortcut for a text of
// invisible characters only, or kControlInShortcut for a text that holds a
// control character (a line break, a tab) inside.
Result<Hotkey> validate_accelerator(std::string_view text);

}  // namespace tolvarin::shortcut
