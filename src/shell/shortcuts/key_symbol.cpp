/*
 * Turns a shortcut's key into its X symbol: letters, digits, function keys and keypad digits by
 * their offset in a run, the other known keys through a switch. The X11 registrar looks the result
 * up among the keyboard's key codes, and GNOME's accelerator text is built from its name.
 */
#include "shell/shortcuts/key_symbol.h"

#include <X11/keysym.h>

namespace tolvarin::shortcut {

std::uint32_t keysym_of(Key key) {
    const int k = static_cast<int>(key);
    // The offsets hold only while the enumerators of a run stay consecutive and in the order of
    // the X symbols: Key::C lies 2 past Key::A and so gives XK_a + 2, which is XK_c.
    auto from = [k](Key first) { return k - static_cast<int>(first); };
    // The lower-case symbol, since that is what a letter key carries in its unshifted column,
    // where the X11 registrar looks first.
    if (key >= Key::A && key <= Key::Z) return XK_a + from(Key::A);
    if (key >= Key::Digit0 && key <= Key::Digit9) return XK_0 + from(Key::Digit0);
    if (key >= Key::F1 && key <= Key::F24) return XK_F1 + from(Key::F1);
    if (key >= Key::Numpad0 && key <= Key::Numpad9) return XK_KP_0 + from(Key::Numpad0);
    switch (key) {
        case Key::Space: return XK_space;
        case Key::Tab: return XK_Tab;
        case Key::Enter: return XK_Return;
        case Key::Escape: return XK_Escape;
        case Key::Backspace: return XK_BackSpace;
        case Key::Delete: return XK_Delete;
        case Key::Insert: return XK_Insert;
        case Key::Home: return XK_Home;
        case Key::End: return XK_End;
        case Key::PageUp: return XK_Prior;
        case Key::PageDown: return XK_Next;
        case Key::Up: return XK_Up;
        case Key::Down: return XK_Down;
        case Key::Left: return XK_Left;
        case Key::Right: return XK_Right;
        case Key::Minus: return XK_minus;
        case Key::Equal: return XK_equal;
        case Key::BracketLeft: return XK_bracketleft;
        case Key::BracketRight: return XK_bracketright;
        case Key::Backslash: return XK_backslash;
        case Key::Semicolon: return XK_semicolon;
        case Key::Quote: return XK_apostrophe;
        case Key::Comma: return XK_comma;
        case Key::Period: return XK_period;
        case Key::Slash: return XK_slash;
        case Key::Backquote: return XK_grave;
        case Key::Plus: return XK_plus;
        case Key::NumpadAdd: return XK_KP_Add;
        case Key::NumpadSubtract: return XK_KP_Subtract;
        case Key::NumpadMultiply: return XK_KP_Multiply;
        case Key::NumpadDivide: return XK_KP_Divide;
        case Key::NumpadDecimal: return XK_KP_Decimal;
        case Key::NumpadEnter: return XK_KP_Enter;
        default: return XK_VoidSymbol;
    }
}

}  // namespace tolvarin::shortcut
