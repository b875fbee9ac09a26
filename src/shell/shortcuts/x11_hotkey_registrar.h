#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error/result.h"
#include "core/files/unique_fd.h"
#include "core/shortcut/accelerator.h"
#include "core/shortcut/registrar.h"
#include "core/sync/mutex_protected.h"

struct xcb_connection_t;

namespace tolvarin::shortcut {

// Called for every press and release of a held combination, on the
// registrar's own thread, with no lock of the registrar held.
using OnHotkey = std::function<void(const Hotkey& hotkey, bool pressed)>;

// Global hotkeys on X11: passive key grabs on the root window, on a
// connection and a thread of their own, so that the toolkit's connection
// and its error handling are never touched. Each combination is grabbed
// once for every state of Caps, Num and Scroll Lock, which would otherwise
// make it fire only with the locks off. A grab that another client holds
// is refused by the server with BadAccess, answered as kHeldElsewhere.
class X11HotkeyRegistrar final : public Registrar {
public:
    // Connects to `display` (empty: $DISPLAY) and starts the event thread.
    // shortcut_unavailable when there is no display to connect to.
    static Result<std::unique_ptr<X11HotkeyRegistrar>> open(const std::string& display, OnHotkey on_hotkey);
    // Stops and joins the thread; closing the connection releases the grabs.
    ~X11HotkeyRegistrar() override;
    X11HotkeyRegistrar(const X11HotkeyRegistrar&) = delete;
    X11HotkeyRegistrar& operator=(const X11HotkeyRegistrar&) = delete;

    // Holding a combination that is held already succeeds at once.
    Result<void> register_hotkey(const Hotkey& hotkey) override;
    Result<void> unregister_hotkey(const Hotkey& hotkey) override;

private:
    struct Deleter {
        void operator()(xcb_connection_t* connection) const;
    };
    // One held combination: its modifier bits, every key code that carries
    // its key, and the bits of Caps, Num and Scroll Lock as the layout had
    // them when it was grabbed.
    struct Grab {
        Hotkey hotkey;
        std::uint16_t modifiers = 0;
        std::vector<std::uint8_t> keycodes;
        std::uint16_t lock_bits = 0;
    };
    using Grabs = std::vector<Grab>;

    X11HotkeyRegistrar(std::unique_ptr<xcb_connection_t, Deleter> connection, std::uint32_t root, UniqueFd wake_read,
                       UniqueFd wake_write, OnHotkey on_hotkey);
    void run();
    void receive();
    void deliver(std::uint8_t keycode, std::uint16_t state, bool pressed);
    void wake();
    // Releases the grab of every key code under every lock combination.
    void ungrab(const Grab& grab);

    const std::unique_ptr<xcb_connection_t, Deleter> connection_;
    const std::uint32_t root_;
    const UniqueFd wake_read_;
    const UniqueFd wake_write_;
    const OnHotkey on_hotkey_;
    sync::MutexProtected<Grabs> grabs_;
    // Registrations one at a time: each reads the keyboard's layout and
    // checks its own requests before the next begins.
    std::mutex requests_;
    std::atomic<bool> stop_{false};
    // While a key stays down, the server repeats it as a release and a press
    // with the same time stamp; no hand lets go and presses again within one
    // millisecond, so such a press is dropped (a held shortcut acts once).
    // The event thread alone reads these.
    std::uint8_t last_release_code_ = 0;
    std::uint32_t last_release_time_ = 0;
    std::thread thread_;
};

// The registrar for this session: X11 when there is an X display and the
// session is not Wayland's; otherwise one that refuses every registration
// with a reason the user can act on, since Wayland lets no program grab
// keys for the whole desktop.
std::shared_ptr<Registrar> make_hotkey_registrar(OnHotkey on_hotkey);

}  // namespace tolvarin::shortcut
