/*
 * Reads screen pixels through the X server's shared memory extension, so the server writes them
 * straight into memory this process has mapped. Opening connects and takes the root window's size,
 * pixel layout and colour masks from the connection's setup data. Each read then makes a segment
 * sized for its area, has the server fill it and returns a description that points into it. The
 * state owns both the connection and the last filled segment, so the pixels live until the next
 * successful read or until the state goes away.
 */
#include "recording/screenshots/x11_shared_grab.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace tolvarin::screenshots {
namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// A segment of shared memory attached here and, once `attached`, on the
// server; marked for removal at once, so it goes away with the last
// detach even if this process dies.
class Segment {
public:
    explicit Segment(std::size_t bytes) {
        id_ = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id_ < 0) return;
        // Attached here before the removal mark, since a marked segment with no attachment is
        // destroyed at once. Linux still lets the server attach by id while this mapping holds it.
        void* at = ::shmat(id_, nullptr, 0);
        ::shmctl(id_, IPC_RMID, nullptr);
        // shmat reports failure as -1, not as null.
        if (at != reinterpret_cast<void*>(-1)) address_ = static_cast<char*>(at);
    }
    // The connection is borrowed and must still be open here. xcb only queues the detach, so the
    // flush sends it.
    ~Segment() {
        if (connection_ && seg_) {
            xcb_shm_detach(connection_, seg_);
            xcb_flush(connection_);
        }
        if (address_) ::shmdt(address_);
    }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    bool usable() const { return address_ != nullptr; }
    char* data() const { return address_; }

    bool attach(xcb_connection_t* connection) {
        const xcb_shm_seg_t seg = xcb_generate_id(connection);
        // Waits for the server's answer, so a refusal, as from a server on another machine, is
        // seen here and not later as a stray error event.
        xcb_generic_error_t* error =
            xcb_request_check(connection, xcb_shm_attach_checked(connection, seg, static_cast<std::uint32_t>(id_), 0));
        if (error) {
            std::free(error);
            return false;
        }
        // Set only after success, so the destructor detaches nothing that the server never
        // attached.
        connection_ = connection;
        seg_ = seg;
        return true;
    }
    xcb_shm_seg_t seg() const { return seg_; }

private:
    int id_ = -1;
    char* address_ = nullptr;
    xcb_connection_t* connection_ = nullptr;
    xcb_shm_seg_t seg_ = 0;
};

}  // namespace

struct SharedScreen::State {
    Connection connection;
    xcb_window_t root = 0;
    int width = 0;
    int height = 0;
    // The server's pixel format; a read fills in where and how many.
    SharedPixels format;
    int scanline_pad = 0;
    // Must stay below the connection: members are destroyed in reverse order, so a State dropped
    // by move assignment also detaches before it disconnects.
    std::unique_ptr<Segment> segment;
};

std::optional<SharedScreen> SharedScreen::open(const std::optional<std::string>& display) {
    int screen_number = 0;
    Connection connection(xcb_connect(display ? display->c_str() : nullptr, &screen_number));
    // xcb_connect returns an object even when it fails, and that object still has to be
    // disconnected, which the owner does.
    if (xcb_connection_has_error(connection.get())) return std::nullopt;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection.get(), &xcb_shm_id);
    if (!shm || !shm->present) return std::nullopt;

    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // For display ":0.1" the screen number is 1, so the iterator moves on once.
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return std::nullopt;
    const xcb_screen_t* screen = screens.data;

    auto state = std::make_unique<State>();
    state->root = screen->root;
    state->width = screen->width_in_pixels;
    state->height = screen->height_in_pixels;
    state->format.lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        // Depth counts the bits that are used, bits_per_pixel those that are stored: depth 24
        // commonly takes 32.
        if (formats.data->depth != screen->root_depth) continue;
        state->format.bits_per_pixel = formats.data->bits_per_pixel;
        state->scanline_pad = formats.data->scanline_pad;
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t* v = visuals.data;
            if (v->visual_id != screen->root_visual) continue;
            // In the other visual classes colours go through a colormap, so masks alone would not
            // give them.
            if (v->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return std::nullopt;
            state->format.red_mask = v->red_mask;
            state->format.green_mask = v->green_mask;
            state->format.blue_mask = v->blue_mask;
        }
    }
    // Only the whole-byte pixels that the conversion knows.
    if (state->format.bits_per_pixel != 32 || state->scanline_pad != 32 || state->format.red_mask == 0) return std::nullopt;
    state->connection = std::move(connection);
    return SharedScreen(std::move(state));
}

SharedScreen::SharedScreen(std::unique_ptr<State> state) : state_(std::move(state)) {}
SharedScreen::SharedScreen(SharedScreen&&) noexcept = default;
SharedScreen& SharedScreen::operator=(SharedScreen&&) noexcept = default;
// The state is null after a move; such an object may be destroyed or assigned to, but not asked
// for its size or pixels.
SharedScreen::~SharedScreen() {
    // The segment detaches on the connection, before it closes.
    if (state_) state_->segment.reset();
}

int SharedScreen::width() const { return state_->width; }
int SharedScreen::height() const { return state_->height; }

std::optional<SharedPixels> SharedScreen::read(int left, int top, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    xcb_connection_t* c = state_->connection.get();
    // Rows need no padding, as open accepts only 32-bit pixels padded to 32 bits: 1,367 pixels
    // take 5,468 bytes.
    const int bytes_per_line = width * 4;
    auto segment = std::make_unique<Segment>(std::size_t(bytes_per_line) * std::size_t(height));
    if (!segment->usable() || !segment->attach(c)) return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    // The reply carries no pixels, but its arrival means the server has finished writing them. An
    // area that reaches outside the root window comes back as an error.
    ReplyPtr<xcb_shm_get_image_reply_t> reply(
        xcb_shm_get_image_reply(c,
                                xcb_shm_get_image(c, state_->root, static_cast<std::int16_t>(left),
                                                  static_cast<std::int16_t>(top), static_cast<std::uint16_t>(width),
                                                  static_cast<std::uint16_t>(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                  segment->seg(), 0),
                                &error),
        &std::free);
    if (error) {
        std::free(error);
        return std::nullopt;
    }
    if (!reply) return std::nullopt;
    // Replaced only now, so a failed read leaves earlier pixels valid, while a successful one
    // unmaps them.
    state_->segment = std::move(segment);
    SharedPixels pixels = state_->format;
    pixels.data = state_->segment->data();
    pixels.width = width;
    pixels.height = height;
    pixels.bytes_per_line = bytes_per_line;
    return pixels;
}

}  // namespace tolvarin::screenshots
