#include "shell/wayland/pointer_overlay.h"

#include <glib-unix.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "core/files/unique_fd.h"
#include "core/sync/mutex_protected.h"

#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace tolvarin::shell {

namespace {

constexpr uint32_t kOverlayLayer = 3;    // above windows, bars and full screens
constexpr uint32_t kAllEdges = 1 | 2 | 4 | 8;  // top, bottom, left, right: the whole output
constexpr int32_t kOverBars = -1;        // the bars' reserved room too
constexpr uint32_t kFirstButton = 0x110; // the kernel's BTN_LEFT

struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* place = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
};

// The drag as the overlay hears it.
enum class Hand {
    Holding,  // the button is down on the overlay (or not yet heard of)
    LetGo,    // released: the pointer is being handed back
    Ended,
};

// What the overlay's thread hands to the main loop.
struct Report {
    int x = 0, y = 0;
    bool moved = false;
    bool ended = false;
};

}  // namespace

struct PointerOverlay::State {
    Events events;
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    zwlr_layer_shell_v1* layers = nullptr;
    zxdg_output_manager_v1* places = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    wl_pointer* pointer = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wl_buffer* buffer = nullptr;
    int width = 0, height = 0;  // as the desktop sized the surface; 0 before
    int origin_x = 0, origin_y = 0;  // the output's place in the layout

    // The thread's own, once it runs; the main thread's again after it ended.
    Hand hand = Hand::Holding;
    bool over = false;  // the pointer is on the surface
    bool moved = false;
    int x = 0, y = 0;
    bool handed_back = false;
    bool handing_back = false;

    std::atomic<bool> heard_button{false};
    sync::MutexProtected<Report> report;
    UniqueFd to_main;    // the thread's word that a report waits
    UniqueFd to_thread;  // the main thread's word to stop
    guint watch = 0;
    std::thread thread;

    ~State() {
        const bool laid = thread.joinable();
        if (laid) {
            const std::uint64_t one = 1;
            (void)!::write(to_thread.get(), &one, sizeof one);
            thread.join();
        }
        if (watch) g_source_remove(watch);
        if (pointer) wl_pointer_destroy(pointer);
        if (layer) zwlr_layer_surface_v1_destroy(layer);
        if (surface) wl_surface_destroy(surface);
        if (buffer) wl_buffer_destroy(buffer);
        // Gone before the pointer is handed back: the desktop would find
        // the overlay under it again, then leave it on no window once it
        // goes.
        if (laid && !handed_back && wl_display_roundtrip(display) >= 0 && events.hand_back) events.hand_back();
        for (const auto& output : outputs) {
            if (output->place) zxdg_output_v1_destroy(output->place);
            wl_output_destroy(output->output);
        }
        if (places) zxdg_output_manager_v1_destroy(places);
        if (layers) zwlr_layer_shell_v1_destroy(layers);
        if (seat) wl_seat_destroy(seat);
        if (shm) wl_shm_destroy(shm);
        if (compositor) wl_compositor_destroy(compositor);
        if (display) {
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
    }
};

namespace {

using State = PointerOverlay::State;

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* s = static_cast<State*>(data);
    const auto is = [&](const wl_interface& wanted) { return std::strcmp(interface, wanted.name) == 0; };
    const auto bind = [&](const wl_interface& wanted) { return wl_registry_bind(registry, name, &wanted, 1); };
    if (is(wl_compositor_interface) && !s->compositor) s->compositor = static_cast<wl_compositor*>(bind(wl_compositor_interface));
    else if (is(wl_shm_interface) && !s->shm) s->shm = static_cast<wl_shm*>(bind(wl_shm_interface));
    else if (is(wl_seat_interface) && !s->seat) s->seat = static_cast<wl_seat*>(bind(wl_seat_interface));
    else if (is(zwlr_layer_shell_v1_interface) && !s->layers)
        s->layers = static_cast<zwlr_layer_shell_v1*>(bind(zwlr_layer_shell_v1_interface));
    else if (is(zxdg_output_manager_v1_interface) && !s->places)
        s->places = static_cast<zxdg_output_manager_v1*>(bind(zxdg_output_manager_v1_interface));
    else if (is(wl_output_interface))
        s->outputs.push_back(std::make_unique<Output>(Output{static_cast<wl_output*>(bind(wl_output_interface))}));
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry{on_global, on_global_remove};

void on_place(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* output = static_cast<Output*>(data);
    output->x = x;
    output->y = y;
}

void on_size(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto* output = static_cast<Output*>(data);
    output->width = width;
    output->height = height;
}

void on_place_done(void*, zxdg_output_v1*) {}

const zxdg_output_v1_listener kPlace{on_place, on_size, on_place_done};

void at(State* s, wl_fixed_t sx, wl_fixed_t sy) {
    s->x = s->origin_x + static_cast<int>(std::lround(wl_fixed_to_double(sx)));
    s->y = s->origin_y + static_cast<int>(std::lround(wl_fixed_to_double(sy)));
    s->moved = true;
}

void on_enter(void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t sx, wl_fixed_t sy) {
    auto* s = static_cast<State*>(data);
    if (surface != s->surface || s->hand != Hand::Holding) return;
    s->over = true;
    at(s, sx, sy);
}

// Off the output (or under a surface laid above this one): the drag cannot
// follow, and the release would go elsewhere. While the pointer is handed
// back, the leave is that.
void on_leave(void* data, wl_pointer*, uint32_t, wl_surface*) {
    auto* s = static_cast<State*>(data);
    if (s->handing_back) s->over = false;
    else if (s->over && s->hand == Hand::Holding) s->hand = Hand::Ended;
}

// Moves after the release are the bare pointer's, not the drag's.
void on_motion(void* data, wl_pointer*, uint32_t, wl_fixed_t sx, wl_fixed_t sy) {
    auto* s = static_cast<State*>(data);
    if (s->over && s->hand == Hand::Holding) at(s, sx, sy);
}

// The first button's release lets go. Pressed again before the pointer was
// handed back, the hand took hold of the window again where it let go (the
// window sits under the pointer): the drag goes on. A press while held
// means a release went unheard, and any other button ends the drag: the
// overlay never outlives the hand.
void on_button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    auto* s = static_cast<State*>(data);
    if (s->hand == Hand::Ended) return;
    s->heard_button = true;
    const bool first = button == kFirstButton;
    const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
    if (first && !pressed && s->hand == Hand::Holding) s->hand = Hand::LetGo;
    else if (first && pressed && s->hand == Hand::LetGo) s->hand = Hand::Holding;
    else s->hand = Hand::Ended;
}

void on_axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}

// The first version's events; the later ones are never sent to it.
const wl_pointer_listener kPointer = [] {
    wl_pointer_listener listener{};
    listener.enter = on_enter;
    listener.leave = on_leave;
    listener.motion = on_motion;
    listener.button = on_button;
    listener.axis = on_axis;
    return listener;
}();

// A clear buffer of the surface's size: shared memory that reads as zeros,
// fully transparent in ARGB.
Result<void> fill(State* s) {
    const int stride = s->width * 4;
    const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(s->height);
    const int fd = memfd_create("tolvarin-pointer-overlay", MFD_CLOEXEC);
    if (fd < 0) return fail(AppError::from_errno(errno));
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        const int err = errno;
        close(fd);
        return fail(AppError::from_errno(err));
    }
    wl_shm_pool* pool = wl_shm_create_pool(s->shm, fd, static_cast<int32_t>(size));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, s->width, s->height, stride, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(s->surface, buffer, 0, 0);
    wl_surface_damage(s->surface, 0, 0, s->width, s->height);
    wl_surface_commit(s->surface);
    if (s->buffer) wl_buffer_destroy(s->buffer);
    s->buffer = buffer;
    return {};
}

void on_configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
    auto* s = static_cast<State*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    const bool first = s->width == 0;
    const bool resized = static_cast<int>(width) != s->width || static_cast<int>(height) != s->height;
    s->width = static_cast<int>(width);
    s->height = static_cast<int>(height);
    // The first buffer waits for open(), which can report a failure.
    if (!first && resized && !fill(s)) s->hand = Hand::Ended;
}

void on_closed(void* data, zwlr_layer_surface_v1*) { static_cast<State*>(data)->hand = Hand::Ended; }

const zwlr_layer_surface_v1_listener kLayer{on_configure, on_closed};

// The surface takes input (all of it) or none, from the next commit on.
void take_input(State* s, bool all) {
    wl_region* none = all ? nullptr : wl_compositor_create_region(s->compositor);
    wl_surface_set_input_region(s->surface, none);
    if (none) wl_region_destroy(none);
    wl_surface_commit(s->surface);
}

// After the release: the overlay takes no more input and the desktop finds
// what is under the pointer, so that the next press reaches the window
// (not the overlay, nor, had it gone first, nothing). A press that reaches
// the overlay meanwhile takes the drag on: the overlay takes input again,
// and the pointer back if the desktop moved it on meanwhile (the hand-back,
// or a move of the hand's before the overlay took input again). The hand
// then ends Holding again or Ended.
void let_go(State* s) {
    s->handing_back = true;
    take_input(s, false);
    bool alive = wl_display_roundtrip(s->display) >= 0;
    if (alive && s->hand == Hand::LetGo) {
        if (s->events.hand_back) s->events.hand_back();
        s->handed_back = true;
        // What the desktop sent before it moved the pointer on.
        alive = wl_display_roundtrip(s->display) >= 0;
    }
    if (alive && s->hand == Hand::Holding) {
        take_input(s, true);
        alive = wl_display_roundtrip(s->display) >= 0;
        if (alive && !s->over && s->events.hand_back) s->events.hand_back();
        s->handed_back = false;
    }
    s->handing_back = false;
    if (!alive || s->hand == Hand::LetGo) s->hand = Hand::Ended;
}

void report_to_main(State* s) {
    s->report.with_locked([&](Report& r) {
        if (s->moved) {
            r.x = s->x;
            r.y = s->y;
            r.moved = true;
            s->moved = false;
        }
        r.ended = s->hand == Hand::Ended;
        return 0;
    });
    const std::uint64_t one = 1;
    (void)!::write(s->to_main.get(), &one, sizeof one);
}

// The overlay's thread: hears the desktop until the drag ends or the main
// thread stops it.
void hear(State* s) {
    try {
        const int fd = wl_display_get_fd(s->display);
        while (s->hand != Hand::Ended) {
            if (wl_display_dispatch_pending(s->display) < 0) break;
            if (wl_display_flush(s->display) < 0 && errno != EAGAIN) break;
            pollfd fds[2] = {{fd, POLLIN, 0}, {s->to_thread.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & (POLLERR | POLLHUP)) || wl_display_dispatch(s->display) < 0) break;
            // The events read together are told together: the main loop
            // hears the latest place, and an end only after it.
            const bool let_go_now = s->hand == Hand::LetGo;
            if (s->moved || let_go_now) report_to_main(s);
            if (let_go_now) let_go(s);
            if (s->hand == Hand::Ended) break;
        }
    } catch (...) {
        // Nothing throws here but the hand-back's own work; the drag ends.
    }
    s->hand = Hand::Ended;
    report_to_main(s);
}

// Hands the latest place on, then the end; after the end the state may be
// gone.
gboolean on_report(gint fd, GIOCondition, gpointer data) {
    auto* s = static_cast<State*>(data);
    std::uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
    const Report r = s->report.with_locked([](Report& now) {
        const Report copy = now;
        now.moved = false;
        return copy;
    });
    if (r.moved && s->events.moved) s->events.moved(r.x, r.y);
    if (!r.ended) return G_SOURCE_CONTINUE;
    s->watch = 0;
    auto ended = std::move(s->events.ended);
    if (ended) ended();
    return G_SOURCE_REMOVE;
}

}  // namespace

PointerOverlay::PointerOverlay(std::unique_ptr<State> state) : state_(std::move(state)) {}

PointerOverlay::~PointerOverlay() = default;

Result<std::unique_ptr<PointerOverlay>> PointerOverlay::open(int x, int y, Events events) {
    if (!std::getenv("WAYLAND_DISPLAY")) return fail(AppError::io("no Wayland desktop"));
    auto s = std::make_unique<State>();
    s->events = std::move(events);
    s->display = wl_display_connect(nullptr);
    if (!s->display) return fail(AppError::io("cannot reach the Wayland desktop"));
    wl_registry* registry = wl_display_get_registry(s->display);
    wl_registry_add_listener(registry, &kRegistry, s.get());
    const int listed = wl_display_roundtrip(s->display);
    wl_registry_destroy(registry);
    if (listed < 0) return fail(AppError::io("the Wayland desktop did not answer"));
    if (!s->compositor || !s->shm || !s->seat || !s->layers || !s->places)
        return fail(AppError::io("the Wayland desktop offers no layer surfaces"));

    for (const auto& output : s->outputs) {
        output->place = zxdg_output_manager_v1_get_xdg_output(s->places, output->output);
        zxdg_output_v1_add_listener(output->place, &kPlace, output.get());
    }
    if (wl_display_roundtrip(s->display) < 0) return fail(AppError::io("the Wayland desktop did not answer"));
    const Output* under = nullptr;
    for (const auto& output : s->outputs)
        if (x >= output->x && x < output->x + output->width && y >= output->y && y < output->y + output->height)
            under = output.get();
    if (!under) return fail(AppError::io("no output holds the pointer"));
    s->origin_x = under->x;
    s->origin_y = under->y;

    s->pointer = wl_seat_get_pointer(s->seat);
    wl_pointer_add_listener(s->pointer, &kPointer, s.get());
    s->surface = wl_compositor_create_surface(s->compositor);
    s->layer = zwlr_layer_shell_v1_get_layer_surface(s->layers, s->surface, under->output, kOverlayLayer,
                                                     "tolvarin-pointer-overlay");
    zwlr_layer_surface_v1_add_listener(s->layer, &kLayer, s.get());
    zwlr_layer_surface_v1_set_anchor(s->layer, kAllEdges);
    zwlr_layer_surface_v1_set_exclusive_zone(s->layer, kOverBars);
    wl_surface_commit(s->surface);
    if (wl_display_roundtrip(s->display) < 0 || s->width <= 0 || s->height <= 0)
        return fail(AppError::io("the Wayland desktop did not size the overlay"));
    TRY(fill(s.get()));
    if (wl_display_flush(s->display) < 0) return fail(AppError::io("the Wayland desktop went away"));
    s->to_main.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    s->to_thread.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!s->to_main || !s->to_thread) return fail(AppError::from_errno(errno));
    s->watch = g_unix_fd_add(s->to_main.get(), G_IO_IN, on_report, s.get());
    try {
        s->thread = std::thread(hear, s.get());
    } catch (const std::system_error&) {
        return fail(AppError::io("failed to spawn thread"));
    }
    return std::unique_ptr<PointerOverlay>(new PointerOverlay(std::move(s)));
}

bool PointerOverlay::heard_button() const { return state_->heard_button.load(); }

}  // namespace tolvarin::shell
