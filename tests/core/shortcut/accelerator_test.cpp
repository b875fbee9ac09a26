/*
 * Two tables pin down what validate_accelerator takes and what it answers. An accepted text must
 * come back as a Hotkey, a set of modifiers with one key. A refused one must carry a fixed code
 * and an exact message, which is compared whole because it echoes the text back: trimmed, cut to
 * 64 characters and with invisible characters spelled out. The cases share no state, and their
 * names go into the trace so that a failure tells which row it came from.
 */
#include "core/shortcut/accelerator.h"

#include <gtest/gtest.h>

namespace tolvarin::shortcut {
namespace {

// Counts pieces, not bytes: a two-byte character repeated 65 times gives 130 bytes. A count of
// zero or less gives an empty string.
std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// The order is alt, control, shift, super, whatever order a text names them in, so mods(0, 1, 1,
// 0) is control with shift. Four bools in a row are easily swapped without a complaint from the
// compiler, hence the named fields.
Modifiers mods(bool alt, bool control, bool shift, bool super) {
    return Modifiers{.alt = alt, .control = control, .shift = shift, .super = super};
}

// Different spellings must meet in the same Hotkey: Enter and Return both give Key::Enter, and
// Cmd, Meta and Super all set super, while CmdOrCtrl sets control. A repeated modifier counts
// once, so Ctrl+Control+X is control with X. The plus key needs its name because the character is
// the separator; slash and minus can stand for themselves.
TEST(ValidateAccelerator, Accepts) {
    struct Case {
        const char* name;
        std::string text;
        Hotkey expected;
    };
    // The last row sits exactly on the length limit: 4 bytes of Ctrl, 55 blanks and 5 bytes of
    // +Home make 64. With one blank more it is refused, as the other table shows.
    for (const Case& c : {
             Case{"default quick record", "CommandOrControl+Shift+Space", {mods(0, 1, 1, 0), Key::Space}},
             Case{"default screenshot", "Control+Shift+S", {mods(0, 1, 1, 0), Key::S}},
             Case{"short aliases", "CmdOrCtrl+Alt+K", {mods(1, 1, 0, 0), Key::K}},
             Case{"command is super", "Cmd+Shift+4", {mods(0, 0, 1, 1), Key::Digit4}},
             Case{"meta and option", "Meta+Option+F12", {mods(1, 0, 0, 1), Key::F12}},
             Case{"altgr", "AltGr+Enter", {mods(1, 0, 0, 0), Key::Enter}},
             Case{"case ignored", "ctrl+SHIFT+pagedown", {mods(0, 1, 1, 0), Key::PageDown}},
             Case{"outer blanks", "  Alt+F24 \t", {mods(1, 0, 0, 0), Key::F24}},
             Case{"blanks around names", "Ctrl + Shift + A", {mods(0, 1, 1, 0), Key::A}},
             Case{"return alias", "Super+Return", {mods(0, 0, 0, 1), Key::Enter}},
             Case{"escape alias", "Ctrl+Esc", {mods(0, 1, 0, 0), Key::Escape}},
             Case{"punctuation character", "Ctrl+/", {mods(0, 1, 0, 0), Key::Slash}},
             Case{"punctuation name", "Alt+BracketLeft", {mods(1, 0, 0, 0), Key::BracketLeft}},
             Case{"plus key", "Ctrl+Plus", {mods(0, 1, 0, 0), Key::Plus}},
             Case{"minus character", "Ctrl+-", {mods(0, 1, 0, 0), Key::Minus}},
             Case{"numpad short", "Alt+num7", {mods(1, 0, 0, 0), Key::Numpad7}},
             Case{"numpad long", "Alt+NumpadAdd", {mods(1, 0, 0, 0), Key::NumpadAdd}},
             Case{"code names", "Ctrl+KeyQ", {mods(0, 1, 0, 0), Key::Q}},
             Case{"digit name", "Ctrl+Digit0", {mods(0, 1, 0, 0), Key::Digit0}},
             Case{"arrow", "Ctrl+Alt+ArrowLeft", {mods(1, 1, 0, 0), Key::Left}},
             Case{"repeated modifier", "Ctrl+Control+X", {mods(0, 1, 0, 0), Key::X}},
             Case{"64 bytes", "Ctrl" + std::string(55, ' ') + "+Home", {mods(0, 1, 0, 0), Key::Home}},
         }) {
        SCOPED_TRACE(c.name);
        auto r = validate_accelerator(c.text);
        // The value may be read only if there is one, so a failing row ends the test and later
        // rows do not run. The streamed error() is evaluated only on failure, which is when an
        // error exists.
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(*r, c.expected);
    }
}

// The rows also fix which complaint wins: two control characters alone are reported as control
// characters, not as invisible ones. Shift on its own does not count as enough of a modifier, so
// Shift+A is refused.
TEST(ValidateAccelerator, Refuses) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // Ctrl, 56 blanks and +Home make 65 bytes; the echo keeps 64 characters and so loses the final
    // e. In the last row Ctrl+ takes 5 characters, which leaves room for 59 of the 65 that follow.
    // The C1 row splits its literal because a hex escape swallows any hex digits after it, and B
    // is one.
    for (const Case& c : {
             Case{"empty", "", "The shortcut is empty"},
             Case{"only blanks", "   ", "The shortcut is empty"},
             // Names are trimmed of blanks, so these would parse as Ctrl+X.
             Case{"a line break inside", "Ctrl+\r\nX", "A shortcut must not contain control characters"},
             Case{"a tab inside", "Ctrl+\tX", "A shortcut must not contain control characters"},
             Case{"an escape sequence", "Ctrl+\x1b[2J\r\nA\x7f", "A shortcut must not contain control characters"},
             Case{"a C1 control", "Alt+\xC2\x9B" "B", "A shortcut must not contain control characters"},
             Case{"only control characters", "\x01\x02", "A shortcut must not contain control characters"},
             // What would reorder, hide or break the message is named by its
             // code, so the echo never reads as a valid shortcut.
             Case{"an invisible character named", "Ctrl+\u200BX", "Ctrl+<U+200B>X is not a valid shortcut"},
             Case{"format and separator characters named",
                  "Ctrl+\u202E\u200BX\uFEFF\u2028Y",
                  "Ctrl+<U+202E><U+200B>X<U+FEFF><U+2028>Y is not a valid shortcut"},
             Case{"a soft hyphen named", "Alt+\u00ADQ", "Alt+<U+00AD>Q is not a valid shortcut"},
             // Read as a space or drawn as a box, these too are named.
             Case{"a no-break space named", "Ctrl+\u00A0X", "Ctrl+<U+00A0>X is not a valid shortcut"},
             Case{"an ideographic space named", "Ctrl+\u3000X", "Ctrl+<U+3000>X is not a valid shortcut"},
             Case{"a noncharacter named", "Ctrl+\uFFFFX", "Ctrl+<U+FFFF>X is not a valid shortcut"},
             Case{"a private-use character named", "Alt+\uE000", "Alt+<U+E000> is not a valid shortcut"},
             Case{"only invisible characters", "\u200B\u2060", "The shortcut holds only invisible characters"},
             Case{"bytes that are not UTF-8 replaced", "Ctrl+\xFF", "Ctrl+\xEF\xBF\xBD is not a valid shortcut"},
             Case{"key only", "Space", "Space is not a valid shortcut"},
             Case{"shift only", " Shift+A ", "Shift+A is not a valid shortcut"},
             Case{"no key", "Ctrl+Shift", "Ctrl+Shift is not a valid shortcut"},
             Case{"two keys", "Ctrl+A+B", "Ctrl+A+B is not a valid shortcut"},
             Case{"empty part", "Ctrl++A", "Ctrl++A is not a valid shortcut"},
             Case{"trailing plus", "Ctrl+", "Ctrl+ is not a valid shortcut"},
             Case{"unknown key", "Ctrl+Foo", "Ctrl+Foo is not a valid shortcut"},
             Case{"unknown modifier", "Hyper+A", "Hyper+A is not a valid shortcut"},
             Case{"F25", "Alt+F25", "Alt+F25 is not a valid shortcut"},
             Case{"key before modifier", "A+Ctrl", "A+Ctrl is not a valid shortcut"},
             Case{"65 bytes cut to 64 characters", "Ctrl" + std::string(56, ' ') + "+Home",
                  "Ctrl" + std::string(56, ' ') + "+Hom is not a valid shortcut"},
             // 70 characters in 135 bytes: cut by characters, never inside one.
             Case{"cut by characters", "Ctrl+" + repeat("\u00e9", 65),
                  "Ctrl+" + repeat("\u00e9", 59) + " is not a valid shortcut"},
         }) {
        SCOPED_TRACE(c.name);
        auto r = validate_accelerator(c.text);
        ASSERT_FALSE(r.has_value());
        // The code is the same for all refusals; the message alone tells them apart.
        EXPECT_EQ(r.error().code(), "shortcut_invalid");
        EXPECT_EQ(r.error().message(), c.message);
    }
}

}  // namespace
}  // namespace tolvarin::shortcut
