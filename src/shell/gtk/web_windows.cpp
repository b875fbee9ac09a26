#include "shell/gtk/web_windows.h"

#include <cmath>
#include <cstdio>

#include "core/json/json.h"

#include "shell/bridge/bridge_script.h"
#include "shell/gtk/file_drop.h"
#include "shell/gtk/page_pinch.h"
#include "shell/gtk/page_restarts.h"
#include "shell/gtk/panel_drag.h"
#include "shell/gtk/panel_stacking.h"
#include "shell/gtk/window_activation.h"
#include "shell/gtk/window_size_hint.h"
#include "shell/gtk/window_timing.h"
#include "shell/windows/page_origin.h"
#include "shell/windows/tiling_wm.h"

namespace tolvarin::shell {

struct WebWindows::Window {
    WebWindows* owner = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    GtkStack* stack = nullptr;  // the view, or the error state in its place
    std::string uri;            // of its page
    bool stand_in = false;      // an empty document holds its place
    bool file_drops = false;
    bool panel = false;                       // above the others, never takes the keyboard
    std::optional<LogicalSize> min_size;      // a hint to the window manager only
    std::optional<LogicalSize> fixed_size;    // of a framed window that is not resizable: a hint too
    GdkEvent* last_input = nullptr;           // the view's last button or key press
    bool timing_first_draw = false;           // mapped, its view not drawn since
    WindowFacts facts;
    std::unique_ptr<PagePinch> pinch;  // goes before the window

    // A drag of files over the view: its paths once they came, the last
    // position (logical pixels), and the time of a drop waiting for them.
    GdkDragContext* drag = nullptr;
    std::optional<std::vector<std::string>> drag_paths;
    gint drag_x = 0, drag_y = 0;
    std::optional<guint> drop_time;
    guint leave_source = 0;

    PageRestarts restarts;
    guint reload_source = 0;
    bool loaded = false;
    guint snapshot_source = 0;

    void cancel_sources() {
        g_clear_object(&drag);
        g_clear_pointer(&last_input, gdk_event_free);
        for (guint* source : {&leave_source, &reload_source, &snapshot_source}) {
            if (*source) g_source_remove(*source);
            *source = 0;
        }
    }
};

namespace {

int scale_of(GtkWindow* window) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window))); }

// `workspaces`: the shown workspaces of a tiling window manager, whose bars
// the toolkit's work area may not know of.
windows::Monitor monitor_record(GdkMonitor* monitor, const std::vector<tiling::Area>& workspaces) {
    GdkRectangle area, work;
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    windows::Monitor m;
    m.position = {area.x * scale, area.y * scale};
    m.size = {static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)};
    const tiling::Area usable = tiling::within_workspace(
        {work.x * scale, work.y * scale, work.width * scale, work.height * scale}, workspaces);
    m.work_position = {usable.x, usable.y};
    m.work_size = {static_cast<std::uint32_t>(usable.width), static_cast<std::uint32_t>(usable.height)};
    m.scale = scale;
    return m;
}

std::vector<tiling::Area> tiling_workspaces() { return tiling::shown_workspace_areas().value_or(std::vector<tiling::Area>{}); }

Result<void> missing(std::string_view label) { return fail(window_not_found(label)); }

// Where on the screen the first button went down, when the view's last
// press was one.
std::optional<ScreenPoint> first_button_press(const GdkEvent* input) {
    if (!input) return std::nullopt;
    if (input->type != GDK_BUTTON_PRESS && input->type != GDK_2BUTTON_PRESS && input->type != GDK_3BUTTON_PRESS)
        return std::nullopt;
    if (input->button.button != 1) return std::nullopt;
    return ScreenPoint{static_cast<int>(std::lround(input->button.x_root)),
                       static_cast<int>(std::lround(input->button.y_root))};
}

// What a window shows in place of a page that keeps ending.
GtkWidget* error_state(GCallback try_again, gpointer data) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    GtkWidget* title = gtk_label_new("This window stopped working");
    PangoAttrList* bold = pango_attr_list_new();
    pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(title), bold);
    pango_attr_list_unref(bold);
    GtkWidget* text = gtk_label_new("Its page closed unexpectedly several times in a row.");
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    GtkWidget* button = gtk_button_new_with_label("Try Again");
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    g_signal_connect(button, "clicked", try_again, data);
    gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), text, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    gtk_widget_show_all(box);
    return box;
}

// The drags that carry files.
GtkTargetList* file_targets() {
    static GtkTargetList* targets = [] {
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_uri_targets(list, 0);
        return list;
    }();
    return targets;
}

}  // namespace

WebWindows::WebWindows(GtkApplication* app, WebWindowsConfig config, WindowEvents events)
    : app_(app), config_(std::move(config)), events_(std::move(events)) {
    // Local storage lives here, so what a page keeps survives a restart.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", config_.data_dir.c_str(), "base-cache-directory", config_.cache_dir.c_str(), nullptr);
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (config_.sandbox) webkit_web_context_set_sandbox_enabled(context_, TRUE);

    settings_ = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings_, FALSE);
    webkit_settings_set_enable_developer_extras(settings_, config_.developer_extras);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings_, config_.console_to_stdout);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings_, FALSE);
    // The pages are plain documents: drawn on the CPU they look the same,
    // and the web process carries no GL compositor and its buffers (about
    // 100 MB with a software GL).
    webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

WebWindows::~WebWindows() {
    for (auto& [label, w] : windows_) {
        w->cancel_sources();
        w->pinch.reset();
        if (w->window) gtk_widget_destroy(GTK_WIDGET(w->window));
    }
    windows_.clear();
    facts_->clear();
    g_clear_object(&settings_);
    g_clear_object(&context_);
}

WebWindows::Window* WebWindows::find(std::string_view label) const {
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
}

bool WebWindows::exists(std::string_view label) { return find(label) != nullptr; }

void WebWindows::update_facts(Window& w) {
    const int scale = scale_of(w.window);
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(w.window, &x, &y);
    gtk_window_get_size(w.window, &width, &height);
    w.facts.visible = gtk_widget_get_visible(GTK_WIDGET(w.window));
    w.facts.focused = gtk_window_is_active(w.window);
    w.facts.x = x * scale;
    w.facts.y = y * scale;
    w.facts.width = width * scale;
    w.facts.height = height * scale;
    facts_->set(w.label, w.facts);
}

std::optional<WindowFacts> WindowFactsTable::find(std::string_view label) const {
    return all_.with_locked([&](const auto& all) -> std::optional<WindowFacts> {
        auto found = all.find(label);
        if (found == all.end()) return std::nullopt;
        return found->second;
    });
}

void WindowFactsTable::set(const std::string& label, const WindowFacts& facts) {
    all_.with_locked([&](std::map<std::string, WindowFacts, std::less<>>& all) {
        all[label] = facts;
        return 0;
    });
}

void WindowFactsTable::clear() {
    all_.with_locked([](std::map<std::string, WindowFacts, std::less<>>& all) {
        all.clear();
        return 0;
    });
}

Result<void> WebWindows::create(const WindowEntry& entry) {
    if (find(entry.label)) return {};
    auto w = std::make_unique<Window>();
    w->owner = this;
    w->label = entry.label;
    w->file_drops = entry.file_drops_handled && entry.label == "main";

    // A frameless window that takes no focus is a panel: a window the
    // window manager leaves alone. Only so does every desktop keep it from
    // taking the keyboard when shown (sway focuses each window it manages,
    // whatever the window asks) and show it on every workspace.
    w->panel = !entry.focusable && !entry.decorations;
    GtkWidget* window = GTK_WIDGET(g_object_new(GTK_TYPE_APPLICATION_WINDOW, "application", app_, "type",
                                                w->panel ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL, nullptr));
    if (!window) return fail(AppError::io("cannot create the window " + entry.label));
    w->window = GTK_WINDOW(window);
    gtk_window_set_title(w->window, entry.title.c_str());
    gtk_window_set_default_size(w->window, static_cast<int>(entry.size.width), static_cast<int>(entry.size.height));
    // The page draws at whatever size the desktop gives: the minimum is
    // only a hint (see hint_size_limits), never GTK's rule.
    w->min_size = entry.min_size;
    if (entry.max_size) {
        GdkGeometry hints{};
        hints.max_width = static_cast<int>(entry.max_size->width);
        hints.max_height = static_cast<int>(entry.max_size->height);
        gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MAX_SIZE);
    }
    // A framed window of one size is one only for the window manager (see
    // hint_size_limits): held by GTK, it would stay clipped at that size in
    // a tile, undrawn below. The program's own panels place and size
    // themselves, so GTK holds them.
    if (!entry.resizable && entry.decorations) w->fixed_size = entry.size;
    gtk_window_set_resizable(w->window, entry.resizable || w->fixed_size);
    gtk_window_set_decorated(w->window, entry.decorations);
    gtk_window_set_keep_above(w->window, entry.always_on_top);
    // No window manager keeps a panel above the others: it does so itself.
    if (w->panel && entry.always_on_top) keep_panel_on_top(w->window);
    gtk_window_set_skip_taskbar_hint(w->window, entry.skip_taskbar);
    gtk_window_set_skip_pager_hint(w->window, entry.skip_taskbar);
    gtk_window_set_accept_focus(w->window, entry.focusable);
    // The program's own panels (pill, popup, snip) take the focus only when
    // asked to: showing the pill must not pull the keyboard away.
    gtk_window_set_focus_on_map(w->window, entry.focused && entry.decorations);
    gtk_window_set_deletable(w->window, entry.closable);
    if (!entry.decorations) gtk_window_set_type_hint(w->window, GDK_WINDOW_TYPE_HINT_UTILITY);
    if (entry.visible_on_all_workspaces) gtk_window_stick(w->window);
    if (entry.centered) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    if (entry.position) gtk_window_move(w->window, static_cast<int>(entry.position->x), static_cast<int>(entry.position->y));
    if (entry.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen)) {
            gtk_widget_set_visual(window, rgba);
            gtk_widget_set_app_paintable(window, TRUE);
        }
    }
    if (entry.theme) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     *entry.theme == WindowTheme::Dark, nullptr);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script_text = bridge_script(entry.label);
    WebKitUserScript* script = webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // Related views share the first view's web process.
    GObject* view = first_view_
                        ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_,
                                                "user-content-manager", content, "settings", settings_, nullptr))
                        : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                                content, "settings", settings_, nullptr));
    g_object_unref(content);
    w->view = WEBKIT_WEB_VIEW(view);
    if (!first_view_) first_view_ = w->view;

    GdkRGBA background{0, 0, 0, 0};
    if (entry.background_color) {
        background = {entry.background_color->red / 255.0, entry.background_color->green / 255.0,
                      entry.background_color->blue / 255.0, entry.background_color->alpha / 255.0};
        webkit_web_view_set_background_color(w->view, &background);
    } else if (entry.transparent) {
        webkit_web_view_set_background_color(w->view, &background);
    }
    w->stack = GTK_STACK(gtk_stack_new());
    // Only the child shown asks for room: the small panels stay small.
    gtk_stack_set_homogeneous(w->stack, FALSE);
    gtk_stack_add_named(w->stack, GTK_WIDGET(w->view), "page");
    gtk_stack_add_named(w->stack, error_state(G_CALLBACK(on_try_again), w.get()), "error");
    gtk_widget_show(GTK_WIDGET(w->view));
    gtk_stack_set_visible_child_name(w->stack, "page");
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->stack));
    gtk_widget_show(GTK_WIDGET(w->stack));

    Window* raw = w.get();
    connect_signals(*raw);
    w->pinch = std::make_unique<PagePinch>(w->window, w->view);

    w->uri = config_.origin + "/" + entry.page;
    webkit_web_view_load_uri(w->view, w->uri.c_str());
    windows_.emplace(entry.label, std::move(w));
    update_facts(*raw);
    return {};
}

std::optional<bool> WebWindows::visible(std::string_view label) {
    Window* w = find(label);
    if (!w) return std::nullopt;
    return gtk_widget_get_visible(GTK_WIDGET(w->window)) != FALSE;
}

std::optional<bool> WebWindows::focused(std::string_view label) {
    Window* w = find(label);
    if (!w) return std::nullopt;
    return gtk_window_is_active(w->window) != FALSE;
}

Result<void> WebWindows::show(std::string_view label) { return show_window(label, false); }

Result<void> WebWindows::present(std::string_view label) { return show_window(label, true); }

Result<void> WebWindows::show_window(std::string_view label, bool with_keyboard) {
    Window* w = find(label);
    if (!w) return missing(label);
    mark_window_step(label, "show asked");
    // A window of one size comes back at that size, whatever a tile made of
    // it while it was last shown.
    if (w->fixed_size && !gtk_widget_get_visible(GTK_WIDGET(w->window)))
        gtk_window_resize(w->window, static_cast<int>(w->fixed_size->width), static_cast<int>(w->fixed_size->height));
    if (with_keyboard) show_activated(w->window);
    else gtk_widget_show(GTK_WIDGET(w->window));
    update_facts(*w);
    return {};
}

Result<void> WebWindows::hide(std::string_view label) {
    Window* w = find(label);
    if (!w) return missing(label);
    gtk_widget_hide(GTK_WIDGET(w->window));
    update_facts(*w);
    return {};
}

Result<void> WebWindows::unminimize(std::string_view label) {
    Window* w = find(label);
    if (!w) return missing(label);
    gtk_window_deiconify(w->window);
    return {};
}

Result<void> WebWindows::minimize(std::string_view label) {
    Window* w = find(label);
    if (!w) return missing(label);
    gtk_window_iconify(w->window);
    return {};
}

Result<void> WebWindows::toggle_maximize(std::string_view label) {
    Window* w = find(label);
    if (!w) return missing(label);
    if (gtk_window_is_maximized(w->window)) gtk_window_unmaximize(w->window);
    else gtk_window_maximize(w->window);
    return {};
}

Result<void> WebWindows::start_dragging(std::string_view label) {
    Window* w = find(label);
    if (!w) return missing(label);
    if (w->panel) {
        // The page asks once its script has seen the press, by which time
        // the hand may have moved on: the drag holds the point pressed.
        drag_panel(w->window, first_button_press(w->last_input));
        return {};
    }
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail(AppError::io("no pointer to drag with"));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w->window, 1, x, y, GDK_CURRENT_TIME);
    return {};
}

Result<void> WebWindows::focus(std::string_view label) {
    Window* w = find(label);
    if (!w) return missing(label);
    activate_window(w->window);
    return {};
}

Result<void> WebWindows::center(std::string_view label) {
    Window* w = find(label);
    if (!w) return missing(label);
    gtk_window_set_position(w->window, GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    return {};
}

Result<void> WebWindows::move(std::string_view label, windows::PhysicalPosition position) {
    Window* w = find(label);
    if (!w) return missing(label);
    const int scale = scale_of(w->window);
    gtk_window_move(w->window, position.x / scale, position.y / scale);
    update_facts(*w);
    return {};
}

Result<void> WebWindows::place(std::string_view label, windows::PhysicalPosition position,
                               windows::PhysicalSize size) {
    Window* w = find(label);
    if (!w) return missing(label);
    const int scale = scale_of(w->window);
    gtk_window_resize(w->window, std::max(1, static_cast<int>(size.width) / scale),
                      std::max(1, static_cast<int>(size.height) / scale));
    gtk_window_move(w->window, position.x / scale, position.y / scale);
    update_facts(*w);
    return {};
}

Result<void> WebWindows::cover_monitor(std::string_view label, windows::PhysicalPosition position,
                                       windows::PhysicalSize size) {
    // The explicit place serves window managers that ignore the request.
    if (auto placed = place(label, position, size); !placed) return placed;
    Window* w = find(label);
    const int scale = scale_of(w->window);
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
    GdkMonitor* target = gdk_display_get_monitor_at_point(
        display, (position.x + static_cast<std::int32_t>(size.width / 2)) / scale,
        (position.y + static_cast<std::int32_t>(size.height / 2)) / scale);
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (gdk_display_get_monitor(display, i) != target) continue;
        gtk_window_fullscreen_on_monitor(w->window, gtk_widget_get_screen(GTK_WIDGET(w->window)), i);
        return {};
    }
    gtk_window_fullscreen(w->window);
    return {};
}

void WebWindows::deliver(Window& w, std::string_view event, std::string_view payload_json) {
    // The payload goes over as a string argument that the page parses: it is
    // never part of the script text.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "event", "s", std::string(event).c_str());
    g_variant_dict_insert(&args, "payload", "s", std::string(payload_json).c_str());
    const std::string body = "if (typeof window." + std::string(kDeliverFunction) +
                             " === 'function') window." + std::string(kDeliverFunction) + "(event, payload);";
    webkit_web_view_call_async_javascript_function(w.view, body.c_str(), -1, g_variant_dict_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

Result<void> WebWindows::emit(std::string_view label, std::string_view event, std::string_view payload_json) {
    Window* w = find(label);
    if (!w) return missing(label);
    if (mailbox_.deliver_or_keep(label, event, std::string(payload_json))) deliver(*w, event, payload_json);
    return {};
}

void WebWindows::emit_all(std::string_view event, std::string_view payload_json) {
    for (auto& [label, w] : windows_) (void)emit(label, event, payload_json);
}

void WebWindows::listen(std::string_view label, std::string_view event) {
    Window* w = find(label);
    if (!w) return;
    for (const auto& payload : mailbox_.listen(label, event)) deliver(*w, event, payload);
}

void WebWindows::unlisten(std::string_view label, std::string_view event) { mailbox_.unlisten(label, event); }

std::optional<windows::PhysicalPosition> WebWindows::cursor() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
    return windows::PhysicalPosition{x * scale, y * scale};
}

std::optional<std::vector<windows::Monitor>> WebWindows::monitors() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    std::vector<windows::Monitor> out;
    const auto workspaces = tiling_workspaces();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        out.push_back(monitor_record(gdk_display_get_monitor(display, i), workspaces));
    return out;
}

std::optional<windows::Monitor> WebWindows::primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    return monitor_record(monitor, tiling_workspaces());
}

std::optional<std::string> WebWindows::label_of(WebKitWebView* view) const {
    for (const auto& [label, w] : windows_)
        if (w->view == view) return label;
    return std::nullopt;
}

GtkWindow* WebWindows::window_of(std::string_view label) const {
    Window* w = find(label);
    return w ? w->window : nullptr;
}

WebKitWebView* WebWindows::view_of(std::string_view label) const {
    Window* w = find(label);
    return w ? w->view : nullptr;
}

void WebWindows::user_chose(const std::vector<std::string>& paths) {
    if (!config_.user_files) return;
    // Folders and whatever else is no single file stay out.
    for (const auto& path : paths) (void)config_.user_files->allow(path);
}

std::vector<std::string> WebWindows::labels() const {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows_) out.push_back(label);
    return out;
}

void WebWindows::connect_signals(Window& w) {
    Window* raw = &w;
    g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(w.window, "focus-in-event", G_CALLBACK(on_focus_change), raw);
    g_signal_connect(w.window, "focus-out-event", G_CALLBACK(on_focus_change), raw);
    g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_state), raw);
    g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), raw);
    g_signal_connect(w.window, "map", G_CALLBACK(on_map), raw);
    g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
    g_signal_connect(w.view, "button-press-event", G_CALLBACK(on_input), raw);
    g_signal_connect(w.view, "key-press-event", G_CALLBACK(on_input), raw);
    g_signal_connect(w.view, "draw", G_CALLBACK(on_view_drawn), raw);
    g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), raw);
    g_signal_connect(w.view, "load-failed", G_CALLBACK(on_load_failed), raw);
    g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_gone), raw);
    // Before the view's own handlers, which a drag of files never reaches.
    if (w.file_drops) {
        g_signal_connect(w.view, "drag-motion", G_CALLBACK(on_drag_motion), raw);
        g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drag_drop), raw);
        g_signal_connect(w.view, "drag-leave", G_CALLBACK(on_drag_leave), raw);
        g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_drag_data), raw);
    }
}

gboolean WebWindows::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    // A window, once built, stays: closing only hides it.
    (void)w.owner->hide(w.label);
    if (w.owner->events_.close_requested) w.owner->events_.close_requested(w.label);
    return TRUE;
}

gboolean WebWindows::on_focus_change(GtkWidget*, GdkEvent* event, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    w.owner->update_facts(w);
    const bool lost = event->type == GDK_FOCUS_CHANGE && !reinterpret_cast<GdkEventFocus*>(event)->in;
    if (lost && w.owner->events_.focus_lost) w.owner->events_.focus_lost(w.label);
    return FALSE;
}

gboolean WebWindows::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    w.facts.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    w.facts.minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    w.owner->update_facts(w);
    return FALSE;
}

gboolean WebWindows::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    w.owner->update_facts(w);
    return FALSE;
}

gboolean WebWindows::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
    auto& w = *static_cast<Window*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        // The windows show the program's own pages and nothing else.
        if (!uri || !is_app_page(uri, w.owner->config_.origin)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

void WebWindows::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    // A new document has no listeners yet; what comes for it is kept.
    if (event == WEBKIT_LOAD_COMMITTED) w.owner->mailbox_.page_reset(w.label);
    // The empty stand-in of a page that ended is no page.
    if (event != WEBKIT_LOAD_FINISHED || w.stand_in) return;
    w.restarts.loaded(PageRestarts::Clock::now());
    w.loaded = true;
    if (w.owner->events_.page_loaded) w.owner->events_.page_loaded(w.label);
    // The page's own script gets a moment to draw before the picture.
    w.owner->snapshot_later(w, 4000);
}

gboolean WebWindows::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    const auto& w = *static_cast<Window*>(data);
    // A page that never loads shows only an empty window: the log says why.
    std::fprintf(stderr, "the page of window %s did not load %s (%s)\n", w.label.c_str(), uri ? uri : "",
                 error && error->message ? error->message : "no reason given");
    return FALSE;
}

gboolean WebWindows::on_input(GtkWidget*, GdkEvent* event, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    g_clear_pointer(&w.last_input, gdk_event_free);
    w.last_input = gdk_event_copy(event);
    return FALSE;
}

GdkEvent* WebWindows::menu_trigger(std::string_view label) const {
    Window* w = find(label);
    if (!w || !w->last_input) return nullptr;
    GdkEvent* trigger = gdk_event_copy(w->last_input);
    // The press may be older than a grab the program took since (an earlier
    // menu): a grab dated before it would be refused.
    if (trigger->type == GDK_KEY_PRESS) trigger->key.time = GDK_CURRENT_TIME;
    else trigger->button.time = GDK_CURRENT_TIME;
    return trigger;
}

gboolean WebWindows::on_view_drawn(GtkWidget*, cairo_t*, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    if (w.timing_first_draw) mark_window_step(w.label, "view drawn");
    w.timing_first_draw = false;
    return FALSE;
}

void WebWindows::on_map(GtkWidget*, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    mark_window_step(w.label, "mapped");
    w.timing_first_draw = true;
    if (w.fixed_size) {
        const HintedSize fixed{static_cast<int>(w.fixed_size->width), static_cast<int>(w.fixed_size->height)};
        hint_size_limits(w.window, fixed, fixed);
    } else if (w.min_size) {
        hint_size_limits(w.window, {static_cast<int>(w.min_size->width), static_cast<int>(w.min_size->height)});
    }
    // A hidden view may not be pictured at all, and a page shown later has
    // changed since: each window is pictured again when it is shown.
    if (w.loaded) w.owner->snapshot_later(w, 1500);
}

void WebWindows::snapshot_later(Window& w, guint delay_ms) {
    if (config_.snapshot_dir.empty()) return;
    if (w.snapshot_source) g_source_remove(w.snapshot_source);
    w.snapshot_source = g_timeout_add(delay_ms, take_snapshot, &w);
}

gboolean WebWindows::take_snapshot(gpointer data) {
    auto& w = *static_cast<Window*>(data);
    w.snapshot_source = 0;
    webkit_web_view_get_snapshot(w.view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 on_snapshot, &w);
    return G_SOURCE_REMOVE;
}

void WebWindows::on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!surface) {
        std::fprintf(stderr, "no snapshot of %s: %s\n", w.label.c_str(), error ? error->message : "unknown");
        if (error) g_error_free(error);
        return;
    }
    const auto file = w.owner->config_.snapshot_dir / (w.label + ".png");
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
}

void WebWindows::on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    w.owner->mailbox_.page_reset(w.label);
    w.loaded = false;
    if (w.snapshot_source) g_source_remove(w.snapshot_source);
    w.snapshot_source = 0;
    // A view left without a process takes the program down when its next
    // process is started later on; an empty document starts one now, and
    // the page follows after the pause.
    w.stand_in = true;
    webkit_web_view_load_html(w.view, "", (w.owner->config_.origin + "/").c_str());
    const auto pause = w.restarts.ended(PageRestarts::Clock::now());
    if (!pause) {
        std::fprintf(stderr, "the page of window %s keeps ending (%d); showing the error state\n", w.label.c_str(),
                     static_cast<int>(reason));
        w.owner->show_error_state(w);
        return;
    }
    std::fprintf(stderr, "the page of window %s ended (%d); loading it again in %lld ms\n", w.label.c_str(),
                 static_cast<int>(reason), static_cast<long long>(pause->count()));
    if (w.reload_source) g_source_remove(w.reload_source);
    w.reload_source = g_timeout_add(static_cast<guint>(pause->count()), reload_page, &w);
}

gboolean WebWindows::reload_page(gpointer data) {
    auto& w = *static_cast<Window*>(data);
    w.reload_source = 0;
    w.stand_in = false;
    webkit_web_view_load_uri(w.view, w.uri.c_str());
    return G_SOURCE_REMOVE;
}

void WebWindows::show_error_state(Window& w) {
    if (w.reload_source) g_source_remove(w.reload_source);
    w.reload_source = 0;
    gtk_stack_set_visible_child_name(w.stack, "error");
}

void WebWindows::on_try_again(GtkButton*, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    w.restarts.reset();
    gtk_stack_set_visible_child_name(w.stack, "page");
    w.stand_in = false;
    webkit_web_view_load_uri(w.view, w.uri.c_str());
}

void WebWindows::drop_event(Window& w, std::string_view type, const std::vector<std::string>& paths, gint x, gint y) {
    (void)emit(w.label, kFileDropEvent, file_drop_payload(type, paths, x, y, scale_of(w.window)));
}

// A drag of files is the shell's alone: the page hears of it as the file-drop
// events, each with the paths, which are asked for at the first motion.
gboolean WebWindows::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                    gpointer data) {
    auto& w = *static_cast<Window*>(data);
    if (w.drag != context) {
        const GdkAtom target = gtk_drag_dest_find_target(widget, context, file_targets());
        if (target == GDK_NONE) return FALSE;  // not files: the view's own
        w.owner->end_drag(w);
        w.drag = GDK_DRAG_CONTEXT(g_object_ref(context));
        gtk_drag_get_data(widget, context, target, time);
    }
    if (w.leave_source) {
        g_source_remove(w.leave_source);
        w.leave_source = 0;
    }
    w.drag_x = x;
    w.drag_y = y;
    if (w.drag_paths) w.owner->drop_event(w, "over", *w.drag_paths, x, y);
    const GdkDragAction offered = gdk_drag_context_get_actions(context);
    gdk_drag_status(context, (offered & GDK_ACTION_COPY) ? GDK_ACTION_COPY : gdk_drag_context_get_suggested_action(context),
                    time);
    return TRUE;
}

gboolean WebWindows::on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    if (w.drag != context) return FALSE;
    // The leave that comes just before every drop is no leave.
    if (w.leave_source) {
        g_source_remove(w.leave_source);
        w.leave_source = 0;
    }
    w.drag_x = x;
    w.drag_y = y;
    w.drop_time = time;
    if (w.drag_paths) w.owner->finish_drop(w);
    return TRUE;
}

void WebWindows::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    if (w.drag != context) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK leaves right before it drops: the page hears the leave only when
    // no drop follows.
    if (!w.leave_source) w.leave_source = g_idle_add(leave_later, &w);
}

gboolean WebWindows::leave_later(gpointer data) {
    auto& w = *static_cast<Window*>(data);
    w.leave_source = 0;
    if (w.drop_time) return G_SOURCE_REMOVE;  // the drop waits for its paths
    const bool told = w.drag_paths.has_value();
    w.owner->end_drag(w);
    if (told) w.owner->drop_event(w, "leave", {}, 0, 0);
    return G_SOURCE_REMOVE;
}

void WebWindows::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                              guint, guint, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    if (w.drag != context) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(selection)) {
        for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
        g_strfreev(list);
    }
    w.drag_paths = local_paths(uris);
    if (w.drop_time) w.owner->finish_drop(w);
    else w.owner->drop_event(w, "enter", *w.drag_paths, w.drag_x, w.drag_y);
}

void WebWindows::finish_drop(Window& w) {
    const std::vector<std::string> paths = w.drag_paths.value_or(std::vector<std::string>{});
    gtk_drag_finish(w.drag, !paths.empty(), FALSE, *w.drop_time);
    user_chose(paths);
    const gint x = w.drag_x, y = w.drag_y;
    end_drag(w);
    drop_event(w, "drop", paths, x, y);
}

void WebWindows::end_drag(Window& w) {
    g_clear_object(&w.drag);
    w.drag_paths.reset();
    w.drop_time.reset();
    if (w.leave_source) g_source_remove(w.leave_source);
    w.leave_source = 0;
}

}  // namespace tolvarin::shell
