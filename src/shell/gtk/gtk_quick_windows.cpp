/*
 * Carries window work for the quick-record windows and the snip overlay over to the main loop.
 * Changes are posted as jobs that hold their own copies of the arguments, and what the window
 * answers inside such a job is dropped, so a returned success means only that the job was queued.
 * Sizes come from the facts the windows publish, and the pointer's monitor from the probe, both on
 * the caller's thread. ensure_window is the one call that waits for its job, because the snip
 * needs to know whether its window could be made.
 */
#include "shell/gtk/gtk_quick_windows.h"

#include <cmath>
#include <future>

#include "core/json/wire_write.h"
#include "recording/snip/snip_timing.h"
#include "shell/config/window_table.h"

namespace tolvarin::shell {

namespace {

constexpr std::string_view kSnipWindow = "snip";
constexpr std::string_view kSnipOpenEvent = "snip-open";

// Rounds to the nearest whole pixel, so a width of 1706.67 becomes 1707. The position stays
// signed, since a monitor left of or above the origin has negative coordinates.
windows::Monitor monitor_of(const hot_corner::MonitorRect& r) {
    windows::Monitor m;
    m.position = {static_cast<std::int32_t>(std::lround(r.x)), static_cast<std::int32_t>(std::lround(r.y))};
    m.size = {static_cast<std::uint32_t>(std::lround(r.width)), static_cast<std::uint32_t>(std::lround(r.height))};
    m.work_position = m.position;
    m.work_size = m.size;
    m.scale = r.scale;
    return m;
}

std::vector<windows::Monitor> monitors_of(const hot_corner::CursorSample& sample) {
    std::vector<windows::Monitor> out;
    for (const auto& r : sample.monitors) out.push_back(monitor_of(r));
    return out;
}

}  // namespace

std::optional<windows::Monitor> probe_monitor_under_cursor(hot_corner::CursorProbe& probe) {
    auto sample = probe.sample();
    if (!sample) return std::nullopt;
    auto monitors = monitors_of(*sample);
    const double x = sample->cursor_x, y = sample->cursor_y;
    // The right and bottom edges are excluded, so a pointer at x 1920 is on the monitor that
    // starts there, not on the one spanning 0 to 1920. The size is added as a double because a
    // signed position plus an unsigned size would wrap: -1920 plus 1080 would come out above four
    // billion.
    for (const auto& m : monitors)
        if (x >= m.position.x && x < m.position.x + double(m.size.width) && y >= m.position.y &&
            y < m.position.y + double(m.size.height))
            return m;
    return std::nullopt;
}

std::optional<windows::PhysicalSize> GtkQuickWindows::outer_size(std::string_view label) {
    auto facts = poster_.facts(label);
    // A size that is not positive counts as unknown; cast to unsigned, a negative one would turn
    // into a huge one.
    if (!facts || facts->width <= 0 || facts->height <= 0) return std::nullopt;
    return windows::PhysicalSize{static_cast<std::uint32_t>(facts->width), static_cast<std::uint32_t>(facts->height)};
}

Result<void> GtkQuickWindows::move(std::string_view label, windows::PhysicalPosition position) {
    // The label is copied because the job may run after the caller's text is gone.
    return poster_.post([label = std::string(label), position](WebWindows& w, WindowOps&) { (void)w.move(label, position); });
}

Result<void> GtkQuickWindows::show(std::string_view label) {
    return poster_.post([label = std::string(label)](WebWindows& w, WindowOps&) { (void)w.show(label); });
}

Result<void> GtkQuickWindows::focus(std::string_view label) {
    return poster_.post([label = std::string(label)](WebWindows& w, WindowOps&) { (void)w.focus(label); });
}

Result<void> GtkQuickWindows::hide(std::string_view label) {
    return poster_.post([label = std::string(label)](WebWindows& w, WindowOps&) { (void)w.hide(label); });
}

Result<void> GtkQuickWindows::emit(std::string_view label, std::string_view event) {
    return poster_.post([label = std::string(label), event = std::string(event)](WebWindows& w, WindowOps&) {
        (void)w.emit(label, event, "null");
    });
}

std::optional<windows::Monitor> GtkQuickWindows::monitor_under_cursor() {
    return probe_ ? probe_monitor_under_cursor(*probe_) : std::nullopt;
}

Result<void> GtkQuickWindows::place_on_primary(std::string_view label, Placement where) {
    const auto size = outer_size(label);
    // A window without a usable size is left where it is, and that counts as success.
    if (!size) return {};
    // The toolkit reads the work area (panels, GNOME's top bar, and sway's
    // and i3's bars through their sockets) on its own thread only.
    return poster_.post([label = std::string(label), size = *size, where = std::move(where)](WebWindows& w, WindowOps&) {
        if (const auto monitor = w.primary_monitor()) (void)w.move(label, where(*monitor, size));
    });
}

std::optional<windows::Monitor> GtkSnipHost::monitor_under_cursor() {
    return probe_ ? probe_monitor_under_cursor(*probe_) : std::nullopt;
}

std::expected<void, snip::WindowFailure> GtkSnipHost::ensure_window() {
    // A window that already exists is kept, and the worker does not wait at all.
    if (poster_.facts(kSnipWindow)) return {};
    // Called from the snip's worker, which may wait for the main loop.
    using Answer = std::expected<void, snip::WindowFailure>;
    auto owned = std::make_unique<std::promise<Answer>>();
    auto done = owned->get_future();
    // A job the ending loop drops takes its promise along and wakes us.
    auto posted = poster_.post([owned = std::move(owned)](WebWindows& w, WindowOps&) mutable {
        auto& answer = *owned;
        auto entry = configured_window(kSnipWindow);
        // A label missing from the window table gives a default failure, while a failed creation
        // carries the error's text.
        if (!entry) return answer.set_value(std::unexpected(snip::WindowFailure{}));
        auto created = w.create(*entry);
        if (!created)
            return answer.set_value(std::unexpected(
                snip::WindowFailure{snip::WindowFailure::Kind::CreateFailed, created.error().message()}));
        answer.set_value({});
    });
    if (!posted)
        return std::unexpected(snip::WindowFailure{snip::WindowFailure::Kind::CreateFailed, posted.error().message()});
    // A job destroyed unrun breaks its promise, and get() then throws. On the main thread this
    // wait would never end, since the job could not run until it returned.
    try {
        return done.get();
    } catch (const std::future_error&) {
        return std::unexpected(snip::WindowFailure{snip::WindowFailure::Kind::CreateFailed, "the event loop is gone"});
    }
}

void GtkSnipHost::place_window(const snip::OverlayFrame& frame) {
    (void)poster_.post([frame](WebWindows& w, WindowOps&) {
        (void)w.cover_monitor(kSnipWindow,
                      {static_cast<std::int32_t>(std::lround(frame.x)), static_cast<std::int32_t>(std::lround(frame.y))},
                      {static_cast<std::uint32_t>(std::lround(frame.width)),
                       static_cast<std::uint32_t>(std::lround(frame.height))});
    });
}

void GtkSnipHost::show_and_focus() {
    (void)poster_.post([](WebWindows& w, WindowOps&) {
        (void)w.present(kSnipWindow);
        // Marked inside the job, so it follows present() and not merely the posting.
        snip::mark("overlay shown");
    });
}

void GtkSnipHost::hide() {
    (void)poster_.post([](WebWindows& w, WindowOps&) { (void)w.hide(kSnipWindow); });
}

void GtkSnipHost::emit_open(const snip::SnipSession& session) {
    // The session is written out here, so the job needs only the text. If that fails, no event is
    // sent.
    auto payload = json::to_wire(session);
    if (!payload) return;
    (void)poster_.post([payload = std::move(*payload)](WebWindows& w, WindowOps&) {
        (void)w.emit(kSnipWindow, kSnipOpenEvent, payload);
    });
}

}  // namespace tolvarin::shell
