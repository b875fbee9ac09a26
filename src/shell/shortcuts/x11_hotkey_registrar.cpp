/*
 * Holds shortcuts as passive key grabs on the root window of an X screen and reports their presses
 * and releases. Registration translates a key into key codes and modifier bits with the server's
 * current layout, grabs each lock-key variant and records the result in a shared table. A thread
 * of the registrar sleeps on the X socket and a pipe, matches incoming key events against that
 * table and runs the callback. Callers of register and unregister wait for the server's answers
 * themselves, then wake the thread. Where no grab is possible, the factory returns a registrar
 * that refuses.
 */
#include "shell/shortcuts/x11_hotkey_registrar.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "core/platform/wayland_session.h"
#include "shell/shortcuts/key_symbol.h"

namespace tolvarin::shortcut {

namespace {

// The X protocol's error code for a grab that another client holds.
constexpr std::uint8_t kBadAccess = 10;
constexpr std::string_view kWaylandReason = "global shortcuts are not available in a Wayland session";
constexpr std::string_view kNoDisplayReason = "there is no X display";
// The modifier bits a grab may name; the button bits never.
constexpr std::uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL |
                                        XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                        XCB_MOD_MASK_5;

AppError unavailable(std::string_view reason) { return AppError(AppError::Kind::ShortcutUnavailable, std::string(reason)); }

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// xcb hands out replies, events and errors as malloc'd memory that the receiver frees; a null one
// is fine here and tests as false.
template <class T>
Reply<T> owned(T* reply) {
    return Reply<T>(reply, &std::free);
}

// The keyboard's layout as the server has it now: which key codes carry
// which symbols, and which key codes hold which modifier bit.
struct Layout {
    xcb_keycode_t min_keycode = 8;
    // Zero until a mapping has been read; keycodes then finds nothing and does not divide by it.
    int per_keycode = 0;
    std::vector<xcb_keysym_t> keysyms;  // per_keycode columns per key code
    std::uint16_t alt = XCB_MOD_MASK_1;
    std::uint16_t super = XCB_MOD_MASK_4;
    // The lock bits stay zero when no modifier key carries the symbol, and then add no combination
    // to grab.
    std::uint16_t num_lock = 0;
    std::uint16_t scroll_lock = 0;

    bool carries(xcb_keycode_t code, xcb_keysym_t sym, bool first_column_only) const {
        // The table is flat, one row per key code: with a minimum of 8 and 7 columns, code 38
        // starts at (38 - 8) * 7 = 210. The code must not lie below min_keycode, or the difference
        // turns into a huge index.
        const std::size_t row = static_cast<std::size_t>(code - min_keycode) * static_cast<std::size_t>(per_keycode);
        const int columns = first_column_only ? std::min(per_keycode, 1) : per_keycode;
        for (int c = 0; c < columns; ++c) {
            if (row + c < keysyms.size() && keysyms[row + c] == sym) return true;
        }
        return false;
    }

    // The key codes whose unshifted symbol is `sym`, else those that carry
    // it at all (a symbol typed with Shift, say).
    std::vector<xcb_keycode_t> keycodes(xcb_keysym_t sym) const {
        std::vector<xcb_keycode_t> found;
        if (per_keycode <= 0) return found;
        const std::size_t count = keysyms.size() / static_cast<std::size_t>(per_keycode);
        // The second pass runs only if the first found nothing. Plus on a layout that types it
        // with Shift is found that way, while a key with plus in its first column would win over
        // it.
        for (bool first_only : {true, false}) {
            for (std::size_t i = 0; i < count; ++i) {
                const auto code = static_cast<xcb_keycode_t>(min_keycode + i);
                if (carries(code, sym, first_only)) found.push_back(code);
            }
            if (!found.empty()) break;
        }
        return found;
    }
};

std::optional<Layout> read_layout(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    Layout layout;
    layout.min_keycode = setup->min_keycode;
    // Key codes run from 8 to 255 at the widest, so the count is at most 248 and fits the byte the
    // request takes.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto keys = owned(xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr));
    auto mods = owned(xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!keys || !mods) return std::nullopt;
    layout.per_keycode = keys->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keys.get());
    // Copied, because the symbols lie inside the reply, which is freed on return.
    layout.keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(keys.get()));

    // Alt and Super sit on Mod1 and Mod4 almost everywhere; the modifier
    // map says where the two locks without a fixed bit are.
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
    const int per_modifier = mods->keycodes_per_modifier;
    std::optional<std::uint16_t> alt, super;
    for (int bit = 0; bit < 8; ++bit) {
        // The map lists the modifiers in the order of their bits, Shift, Lock, Control, then Mod1
        // to Mod5: row 3 gives 1 << 3 = 8, which is Mod1.
        const auto mask = static_cast<std::uint16_t>(1U << bit);
        for (int i = 0; i < per_modifier; ++i) {
            const xcb_keycode_t code = codes[bit * per_modifier + i];
            // Zero marks an unused place in the row. It is also below min_keycode, so carries must
            // not see it.
            if (code == 0) continue;
            if (layout.carries(code, XK_Num_Lock, false)) layout.num_lock = mask;
            if (layout.carries(code, XK_Scroll_Lock, false)) layout.scroll_lock = mask;
            // The lowest modifier that holds an Alt key wins, and likewise for Super; a later row
            // does not replace it.
            if (!alt && (layout.carries(code, XK_Alt_L, false) || layout.carries(code, XK_Alt_R, false))) alt = mask;
            if (!super && (layout.carries(code, XK_Super_L, false) || layout.carries(code, XK_Super_R, false))) {
                super = mask;
            }
        }
    }
    // Without such a key in the map, the defaults Mod1 and Mod4 stay.
    if (alt) layout.alt = *alt;
    if (super) layout.super = *super;
    return layout;
}

std::uint16_t modifier_bits(const Modifiers& m, const Layout& layout) {
    std::uint16_t bits = 0;
    if (m.shift) bits |= XCB_MOD_MASK_SHIFT;
    if (m.control) bits |= XCB_MOD_MASK_CONTROL;
    if (m.alt) bits |= layout.alt;
    if (m.super) bits |= layout.super;
    return bits;
}

// Every combination of the lock bits, none included.
std::vector<std::uint16_t> lock_combinations(std::uint16_t lock_bits) {
    // Starts with "no lock" and doubles for each lock bit: for Lock (2) and Mod2 (16) the list
    // grows from {0} to {0, 2} and then {0, 2, 16, 18}.
    std::vector<std::uint16_t> combos{0};
    for (int bit = 0; bit < 16; ++bit) {
        const auto mask = static_cast<std::uint16_t>(1U << bit);
        if ((lock_bits & mask) == 0) continue;
        // The size is taken before the loop, which appends to the same vector and would otherwise
        // never end.
        const std::size_t n = combos.size();
        for (std::size_t i = 0; i < n; ++i) combos.push_back(combos[i] | mask);
    }
    return combos;
}

// Refuses every registration: there is nothing that could hold the keys.
class RefusingRegistrar final : public Registrar {
public:
    explicit RefusingRegistrar(std::string_view reason) : reason_(reason) {}
    Result<void> register_hotkey(const Hotkey&) override { return std::unexpected(unavailable(reason_)); }
    Result<void> unregister_hotkey(const Hotkey&) override { return {}; }

private:
    // Only a view, so the text must outlive the registrar; the factory passes constants.
    std::string_view reason_;
};

}  // namespace

void X11HotkeyRegistrar::Deleter::operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }

Result<std::unique_ptr<X11HotkeyRegistrar>> X11HotkeyRegistrar::open(const std::string& display, OnHotkey on_hotkey) {
    int screen_number = 0;
    std::unique_ptr<xcb_connection_t, Deleter> connection(
        xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number));
    // xcb_connect reports a failure through a connection in an error state, which still has to be
    // disconnected; the deleter does that on return.
    if (!connection || xcb_connection_has_error(connection.get())) return std::unexpected(unavailable(kNoDisplayReason));
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // Steps to the screen the display name asks for, such as 1 for ":0.1"; the grabs are made on
    // that screen's root window only.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return std::unexpected(unavailable(kNoDisplayReason));
    const std::uint32_t root = screens.data->root;

    int fds[2];
    // Non-blocking at both ends: the thread's read loop ends once the pipe is empty, and wake
    // never stalls a caller on a full one.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(AppError::from_errno(errno));
    UniqueFd wake_read(fds[0]);
    UniqueFd wake_write(fds[1]);
    // The constructor starts the thread, and std::thread reports a failure to do so by throwing.
    try {
        return std::unique_ptr<X11HotkeyRegistrar>(new X11HotkeyRegistrar(
            std::move(connection), root, std::move(wake_read), std::move(wake_write), std::move(on_hotkey)));
    } catch (const std::system_error&) {
        return std::unexpected(AppError::io("failed to spawn thread"));
    }
}

// The thread runs at once and uses the connection, pipe and callback. Members are initialised in
// the order of their declaration, so thread_ has to be declared after everything run reads.
X11HotkeyRegistrar::X11HotkeyRegistrar(std::unique_ptr<xcb_connection_t, Deleter> connection, std::uint32_t root,
                                       UniqueFd wake_read, UniqueFd wake_write, OnHotkey on_hotkey)
    : connection_(std::move(connection)),
      root_(root),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)),
      on_hotkey_(std::move(on_hotkey)),
      thread_([this] { run(); }) {}

X11HotkeyRegistrar::~X11HotkeyRegistrar() {
    // The flag comes before the wake-up: in the other order the thread could empty the pipe, still
    // read false and sleep again, and the join would not return.
    stop_.store(true);
    wake();
    if (thread_.joinable()) thread_.join();
}

void X11HotkeyRegistrar::wake() {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    (void)!::write(wake_write_.get(), &byte, 1);
}

void X11HotkeyRegistrar::run() {
    try {
        const int xfd = xcb_get_file_descriptor(connection_.get());
        while (!stop_.load()) {
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
            // No timeout: only X traffic, a wake-up or a signal ends the wait. After a signal
            // revents is still zero from the initialiser, so the loop goes on normally.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents != 0) {
                char drain[64];
                while (::read(wake_read_.get(), drain, sizeof drain) > 0) {
                }
            }
            if (stop_.load()) break;
            // Also after a wake-up: a registration waiting for its answer
            // may have read our events off the socket into the queue.
            receive();
            if (xcb_connection_has_error(connection_.get())) break;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "global shortcuts stopped: %s\n", e.what());
    } catch (...) {
        std::fputs("global shortcuts stopped\n", stderr);
    }
}

void X11HotkeyRegistrar::receive() {
    while (auto event = owned(xcb_poll_for_event(connection_.get()))) {
        // The top bit only marks an event sent by another client, so 0x82 counts as type 2, a key
        // press.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) continue;
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
        const bool pressed = type == XCB_KEY_PRESS;
        // A held key repeats as a release and a press with the same code and time, say code 38 at
        // 5000 twice. That press is dropped, so a repeat is not taken for a new press; the release
        // has already been delivered.
        if (pressed && key->detail == last_release_code_ && key->time == last_release_time_) continue;
        if (!pressed) {
            last_release_code_ = key->detail;
            last_release_time_ = key->time;
        }
        deliver(key->detail, key->state, pressed);
    }
}

void X11HotkeyRegistrar::deliver(std::uint8_t keycode, std::uint16_t state, bool pressed) {
    const std::optional<Hotkey> hit = grabs_.with_locked([&](const Grabs& grabs) -> std::optional<Hotkey> {
        for (const Grab& grab : grabs) {
            // Lock keys must not spoil the match: state 0x14 (Control and Mod2) with lock bits
            // 0x12 leaves 0x04, plain Control. It is worked out per grab, as each keeps the lock
            // bits of the layout it was registered under.
            const std::uint16_t clean = state & kModifierBits & ~grab.lock_bits;
            if (grab.modifiers == clean && std::ranges::find(grab.keycodes, keycode) != grab.keycodes.end()) {
                return grab.hotkey;
            }
        }
        return std::nullopt;
    });
    // Called on the listening thread and after the table's lock is let go, so a slow callback
    // delays later key events but does not block access to the table.
    if (hit && on_hotkey_) on_hotkey_(*hit, pressed);
}

Result<void> X11HotkeyRegistrar::register_hotkey(const Hotkey& hotkey) {
    // Held through the whole exchange with the server, so registrations and releases do not
    // interleave. The table has its own short lock, which leaves the listening thread free to
    // deliver meanwhile.
    std::lock_guard serial(requests_);
    const bool held = grabs_.with_locked([&](const Grabs& grabs) {
        return std::ranges::any_of(grabs, [&](const Grab& g) { return g.hotkey == hotkey; });
    });
    // A second registration of the same hotkey succeeds without another entry, so one unregister
    // releases it.
    if (held) return {};

    xcb_connection_t* c = connection_.get();
    // A lost connection answers every check with "no error".
    if (xcb_connection_has_error(c)) return std::unexpected(unavailable(kNoDisplayReason));
    // Read anew for each registration; a grab already held keeps the key codes it was made with.
    const std::optional<Layout> layout = read_layout(c);
    if (!layout) return std::unexpected(unavailable(kNoDisplayReason));
    Grab grab{.hotkey = hotkey, .modifiers = modifier_bits(hotkey.modifiers, *layout), .keycodes = {}};
    grab.keycodes = layout->keycodes(keysym_of(hotkey.key));
    if (grab.keycodes.empty()) return std::unexpected(unavailable("the key is not on this keyboard"));
    // A bit the shortcut itself needs is not treated as a lock, since deliver would strip it from
    // the state and the grab could never match.
    grab.lock_bits =
        static_cast<std::uint16_t>((XCB_MOD_MASK_LOCK | layout->num_lock | layout->scroll_lock) & ~grab.modifiers);

    // X matches a grab's modifiers exactly, so each lock state needs its own: one key code with
    // three separate lock bits takes 8 grabs. All are sent before the first answer is awaited,
    // which saves a round trip for each.
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint8_t code : grab.keycodes) {
        for (std::uint16_t locks : lock_combinations(grab.lock_bits)) {
            cookies.push_back(xcb_grab_key_checked(c, 1, root_, grab.modifiers | locks, code, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
        }
    }
    std::optional<std::uint8_t> refused;
    for (xcb_void_cookie_t cookie : cookies) {
        // Later answers are still collected after a refusal, so every grab is settled before the
        // roll-back; the first error code is the one reported.
        if (auto error = owned(xcb_request_check(c, cookie)); error && !refused) refused = error->error_code;
    }
    if (refused) {
        // Whatever was granted goes back, so that no half of it stays held.
        ungrab(grab);
        wake();
        if (*refused == kBadAccess) return std::unexpected(unavailable(kHeldElsewhere));
        return std::unexpected(unavailable("the X server refused it (error " + std::to_string(*refused) + ")"));
    }
    // Entered only after every grab was granted, so deliver does not match a shortcut that is
    // about to be rolled back.
    grabs_.with_locked([&](Grabs& grabs) {
        grabs.push_back(std::move(grab));
        return 0;
    });
    wake();
    return {};
}

Result<void> X11HotkeyRegistrar::unregister_hotkey(const Hotkey& hotkey) {
    std::lock_guard serial(requests_);
    // The entry leaves the table before the keys are released, so events that arrive during the
    // release no longer reach the callback.
    std::optional<Grab> gone = grabs_.with_locked([&](Grabs& grabs) -> std::optional<Grab> {
        auto it = std::ranges::find_if(grabs, [&](const Grab& g) { return g.hotkey == hotkey; });
        if (it == grabs.end()) return std::nullopt;
        Grab found = std::move(*it);
        grabs.erase(it);
        return found;
    });
    // Letting go of a hotkey that is not held counts as success.
    if (!gone) return {};
    ungrab(*gone);
    wake();
    return {};
}

// Repeats the key codes and lock bits stored in the grab rather than reading the layout again, so
// it names exactly what was requested even if the layout has changed. After a partial refusal it
// also names combinations that were not granted; releasing those does nothing, as X lets a client
// release only its own grabs.
void X11HotkeyRegistrar::ungrab(const Grab& grab) {
    xcb_connection_t* c = connection_.get();
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint8_t code : grab.keycodes) {
        for (std::uint16_t locks : lock_combinations(grab.lock_bits)) {
            cookies.push_back(xcb_ungrab_key_checked(c, code, root_, grab.modifiers | locks));
        }
    }
    // Waiting for the answers makes the release take effect before the
    // caller goes on (another client may grab the keys next).
    for (xcb_void_cookie_t cookie : cookies) (void)owned(xcb_request_check(c, cookie));
}

// Always returns a registrar: when X cannot be used, the failure shows at register_hotkey, with
// the reason given here.
std::shared_ptr<Registrar> make_hotkey_registrar(OnHotkey on_hotkey) {
    if (platform::is_wayland_session()) return std::make_shared<RefusingRegistrar>(kWaylandReason);
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return std::make_shared<RefusingRegistrar>(kNoDisplayReason);
    auto x11 = X11HotkeyRegistrar::open(display, std::move(on_hotkey));
    if (!x11) return std::make_shared<RefusingRegistrar>(kNoDisplayReason);
    return std::shared_ptr<Registrar>(std::move(*x11));
}

}  // namespace tolvarin::shortcut
