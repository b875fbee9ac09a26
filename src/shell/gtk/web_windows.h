#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sync/mutex_protected.h"
#include "shell/assets/asset_allow_list.h"
#include "shell/events/event_mailbox.h"
#include "shell/windows/window_host.h"

namespace tolvarin::shell {

// What the windows tell the rest of the shell. Called on the main thread.
struct WindowEvents {
    std::function<void(std::string_view label)> close_requested;
    std::function<void(std::string_view label)> focus_lost;
    // Each time the window's page finished loading.
    std::function<void(std::string_view label)> page_loaded;
};

// What any thread may read of a window without the main loop.
struct WindowFacts {
    bool visible = false;
    bool focused = false;
    bool maximized = false;
    bool minimized = false;
    int x = 0, y = 0;          // outer top-left, physical pixels
    int width = 0, height = 0;  // outer size, physical pixels
};

// The facts of every window by label. Shared with the threads that read it,
// so that a worker still running while the program ends (a stop finishing,
// a job reporting its end) reads an empty table rather than the windows'
// freed memory.
class WindowFactsTable {
public:
    std::optional<WindowFacts> find(std::string_view label) const;
    void set(const std::string& label, const WindowFacts& facts);
    void clear();

private:
    sync::MutexProtected<std::map<std::string, WindowFacts, std::less<>>> all_;
};

struct WebWindowsConfig {
    std::string origin;                // "tolvarin://localhost"
    std::filesystem::path data_dir;    // local storage and the like
    std::filesystem::path cache_dir;
    bool sandbox = true;
    bool console_to_stdout = false;
    bool developer_extras = false;
    // Tests: a PNG of each page, "<label>.png", once it has loaded and
    // again each time its window is shown.
    std::filesystem::path snapshot_dir;
    // The files the pages may show; what the user picks or drops joins it.
    std::shared_ptr<AssetAllowList> user_files;
};

// The six windows as GTK windows, each holding one web view; the views share
// one web context and one web process. Main thread only, except facts().
class WebWindows final : public WindowHost {
public:
    WebWindows(GtkApplication* app, WebWindowsConfig config, WindowEvents events);
    ~WebWindows() override;
    WebWindows(const WebWindows&) = delete;
    WebWindows& operator=(const WebWindows&) = delete;

    WebKitWebContext* context() const { return context_; }

    bool exists(std::string_view label) override;
    Result<void> create(const WindowEntry& entry) override;
    std::optional<bool> visible(std::string_view label) override;
    std::optional<bool> focused(std::string_view label) override;
    Result<void> show(std::string_view label) override;
    Result<void> hide(std::string_view label) override;
    Result<void> unminimize(std::string_view label) override;
    Result<void> focus(std::string_view label) override;
    Result<void> center(std::string_view label) override;
    Result<void> emit(std::string_view label, std::string_view event, std::string_view payload_json) override;
    void set_regular(bool) override {}
    std::optional<windows::PhysicalPosition> cursor() override;
    std::optional<std::vector<windows::Monitor>> monitors() override;
    std::optional<windows::Monitor> primary_monitor() override;

    // Main thread: every window's page gets the event.
    void emit_all(std::string_view event, std::string_view payload_json);
    // The page of `label` listens to `event`: what was kept for it goes now.
    void listen(std::string_view label, std::string_view event);
    void unlisten(std::string_view label, std::string_view event);

    // Shows the window and gives it the keyboard, its map dated like its
    // focus request (see show_activated).
    Result<void> present(std::string_view label);
    Result<void> move(std::string_view label, windows::PhysicalPosition position);
    Result<void> place(std::string_view label, windows::PhysicalPosition position, windows::PhysicalSize size);
    // Lays the window over the whole monitor holding the frame's centre,
    // and asks the window manager to keep it there as full screen: GNOME
    // keeps a window that only moves itself there below its top bar.
    Result<void> cover_monitor(std::string_view label, windows::PhysicalPosition position, windows::PhysicalSize size);
    Result<void> minimize(std::string_view label);
    Result<void> toggle_maximize(std::string_view label);
    Result<void> start_dragging(std::string_view label);

    // The label of the window holding this view; none for a view not ours.
    std::optional<std::string> label_of(WebKitWebView* view) const;
    GtkWindow* window_of(std::string_view label) const;
    WebKitWebView* view_of(std::string_view label) const;
    std::vector<std::string> labels() const;
    // A copy of the last press in the window's view, for a menu the page
    // opens in answer to it; none before the first. The caller frees it.
    GdkEvent* menu_trigger(std::string_view label) const;

    // Files the user picked in the open dialog or dropped on a window: the
    // pages may show them from now on.
    void user_chose(const std::vector<std::string>& paths);

    // Any thread.
    std::optional<WindowFacts> facts(std::string_view label) const { return facts_->find(label); }
    // The table facts() reads; it outlives the windows and is empty once
    // they are gone.
    std::shared_ptr<const WindowFactsTable> facts_table() const { return facts_; }

private:
    struct Window;
    Window* find(std::string_view label) const;
    Result<void> show_window(std::string_view label, bool with_keyboard);
    void connect_signals(Window& w);
    void drop_event(Window& w, std::string_view type, const std::vector<std::string>& paths, gint x, gint y);
    void finish_drop(Window& w);
    void end_drag(Window& w);
    void show_error_state(Window& w);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus_change(GtkWidget*, GdkEvent* event, gpointer data);
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data);
    static void on_map(GtkWidget*, gpointer data);
    static gboolean on_input(GtkWidget*, GdkEvent* event, gpointer data);
    static gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer data);
    void snapshot_later(Window& w, guint delay_ms);
    static gboolean take_snapshot(gpointer data);
    static void on_snapshot(GObject* view, GAsyncResult* result, gpointer data);
    static void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);
    static gboolean reload_page(gpointer data);
    static void on_try_again(GtkButton*, gpointer data);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer data);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer data);
    static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data);
    static gboolean leave_later(gpointer data);
    static void on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* selection, guint, guint,
                             gpointer data);
    void deliver(Window& w, std::string_view event, std::string_view payload_json);
    void update_facts(Window& w);

    GtkApplication* app_;
    const WebWindowsConfig config_;
    const WindowEvents events_;
    WebKitWebContext* context_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    WebKitWebView* first_view_ = nullptr;  // the others are related to it
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    EventMailbox mailbox_;
    std::shared_ptr<WindowFactsTable> facts_ = std::make_shared<WindowFactsTable>();
};

}  // namespace tolvarin::shell
