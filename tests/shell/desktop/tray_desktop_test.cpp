#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_app_menu_host.h"
#include "fakes/fake_quick_core.h"
#include "recording/quick/recording_shell.h"
#include "shell/app_menu/app_menu_router.h"
#include "shell/app_menu/gtk_menu_accelerators.h"
#include "shell/tray/status_notifier_host.h"
#include "shell/tray/tray.h"
#include "support/private_session_bus.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"

namespace tolvarin::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// GTK on a virtual X server, with a session bus of the test's own.
struct GtkDesktop {
    test::XvfbSession xvfb{800, 600};
    test::PrivateSessionBus bus;
    test::TempDir dir;

    GtkDesktop() {
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
    }
    bool init() { return bus.available() && gtk_init_check(nullptr, nullptr); }
};

// Runs the main context until `done` holds or `wait` passes.
template <class F>
bool pump_until(F&& done, std::chrono::milliseconds wait = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A blocking call to the indicator, made from another thread while this one
// runs the main context that answers it.
template <class F>
auto answered(F&& call) {
    auto result = std::async(std::launch::async, std::forward<F>(call));
    pump_until([&] { return result.wait_for(0s) == std::future_status::ready; });
    return result.get();
}

// The main loop's queue as the shell has it: jobs run on the main context.
std::function<Result<void>(std::move_only_function<void()>)> main_context_post() {
    return [](std::move_only_function<void()> job) -> Result<void> {
        auto* heap = new std::move_only_function<void()>(std::move(job));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::move_only_function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); });
        return {};
    };
}

// A connection of the test's own to its bus: the process's shared session
// bus would outlive the bus of one test.
struct OwnConnection {
    GDBusConnection* bus = nullptr;
    explicit OwnConnection(const std::string& address) {
        bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    ~OwnConnection() {
        if (bus) g_object_unref(bus);
    }
};

// The tray as the program has it, served on `bus`; `shown` hears each
// request to bring the main window up.
std::shared_ptr<tray::Tray> tray_on(GDBusConnection* bus, std::function<void()> shown) {
    auto core = std::make_shared<test::FakeQuickCore>();
    auto host = std::make_shared<tray::StatusNotifierHost>(
        bus, tray::StatusNotifierConfig{"tolvarin", tray::TrayItem(tray::TrayItem::Open{}).id()});
    return tray::Tray::create(
        host, tray::TrayParts{
                  .controller = quick::QuickController::create(core, std::make_shared<test::RecordingShell>()),
                  .core = core,
                  .post = main_context_post(),
                  .spawn = [](Job job) -> Result<void> {
                      std::thread(std::move(job)).detach();
                      return {};
                  },
                  .show_main = std::move(shown),
                  .exit = [] {},
              });
}

Settings settings_in(const GtkDesktop& desktop) {
    Settings settings;
    settings.root = desktop.dir / "Library";
    settings.last_project = "My_Project";
    return settings;
}

// Its repeated property reads also check that each answer gives back what
// it took, but only LeakSanitizer sees a leak there, at the end of the run:
// a build without it (no TOLVARIN_SANITIZE) passes this test with the leak.
TEST(TrayIndicator, RegistersOnceAndChangesMenuAndTooltipInPlace) {
    GtkDesktop desktop;
    ASSERT_TRUE(desktop.init());
    auto watcher = std::make_unique<test::StatusNotifierWatcher>(desktop.bus.address());
    OwnConnection connection(desktop.bus.address());
    ASSERT_NE(connection.bus, nullptr);

    std::atomic<int> shown{0};
    auto tray = tray_on(connection.bus, [&] { ++shown; });
    const Settings settings = settings_in(desktop);
    ASSERT_TRUE(tray->install(settings, {}).has_value());

    ASSERT_TRUE(pump_until([&] { return !watcher->registrations().empty(); }));
    const auto registration = watcher->registrations().front();
    const std::string service = registration.sender;
    const std::string path(tray::StatusNotifierHost::kItemPath);
    // By its path: GNOME's AppIndicator extension (46) also watches a bus
    // name it is given, and a report of that name that comes after its
    // first read of the item makes it forget Id and Menu and then drop the
    // item.
    EXPECT_EQ(registration.argument, path);

    auto menu_path = answered([&] { return watcher->item_property(service, path, "Menu"); });
    ASSERT_TRUE(menu_path.has_value());
    EXPECT_EQ(answered([&] { return watcher->item_property(service, path, "Title"); }),
              "Tolvarin — next: My_Project · Meeting");
    EXPECT_EQ(answered([&] { return watcher->item_property_text(service, path, "ToolTip"); }),
              "('', [], 'Tolvarin — next: My_Project · Meeting', '')");
    // The icon travels as pixels, which every panel draws.
    auto pixmap = answered([&] { return watcher->item_property_text(service, path, "IconPixmap"); });
    ASSERT_TRUE(pixmap.has_value());
    EXPECT_TRUE(pixmap->starts_with("[(32, 32, ")) << pixmap->substr(0, 40);

    // Labels travel in the menu protocol's mnemonic notation: a plain label's
    // "_" goes as "__", which the panel shows as one "_".
    const std::vector<std::string> idle{
        "Open", "Start in My__Project · Meeting", "Start in", "  My__Project", "    Last: Meeting", "    --",
        "    Meeting", "    Brainstorm", "    Prompt", "--", "Quit",
    };
    EXPECT_EQ(answered([&] { return watcher->menu_layout(service, *menu_path); }), idle);
    // One entry's property, as panels ask for it: many times over a
    // session, so each answer must give back what it took (LeakSanitizer
    // counts what it keeps at the end of the run; GLib's blocks come from
    // malloc here, see tests/shell/CMakeLists.txt, or it would not see them).
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(answered([&] { return watcher->menu_property_text(service, *menu_path, "Quit", "label"); }),
                  "'Quit'");
    }
    EXPECT_EQ(answered([&] { return watcher->menu_property_text(service, *menu_path, "Quit", "no-such"); }),
              std::nullopt);

    // A click on the panel's menu reaches the tray's own handler; a primary
    // click on the icon opens the main window too, for panels that show no
    // menus.
    EXPECT_TRUE(answered([&] { return watcher->click(service, *menu_path, "Open"); }));
    EXPECT_TRUE(pump_until([&] { return shown.load() == 1; }));
    EXPECT_TRUE(answered([&] { return watcher->activate(service, path); }));
    EXPECT_TRUE(pump_until([&] { return shown.load() == 2; }));

    // Refreshes change the menu and the tooltip in place: the same object,
    // no new registration.
    recording::recorder::RecordingStatus recording;
    recording.recording = true;
    recording.project = "My_Project";
    const std::vector<std::string> busy{"Open", "Stop recording", "--", "Quit"};
    for (int round = 0; round < 3; ++round) {
        tray->refresh(recording, settings, {});
        EXPECT_TRUE(pump_until([&] { return answered([&] { return watcher->menu_layout(service, *menu_path); }) == busy; }));
        EXPECT_EQ(answered([&] { return watcher->item_property(service, path, "Title"); }),
                  "Tolvarin — recording My_Project");
        tray->refresh({}, settings, {});
        EXPECT_TRUE(pump_until([&] { return answered([&] { return watcher->menu_layout(service, *menu_path); }) == idle; }));
    }
    EXPECT_EQ(answered([&] { return watcher->item_property(service, path, "Menu"); }), menu_path);
    EXPECT_EQ(watcher->registrations().size(), 1u);

    // Pipeline news makes the tooltip two lines; the title, which panels
    // show on one line, joins them.
    tray::TrayPipeline failed;
    pipeline::PipelineStatus failure;
    failure.project = "My_Project";
    failure.folder = "20250314-0930";
    failure.stage = PipelineStage::Failed;
    failed.apply(failure);
    tray->refresh({}, settings, failed);
    EXPECT_TRUE(pump_until([&] {
        return answered([&] { return watcher->item_property(service, path, "Title"); }) ==
               "Tolvarin — next: My_Project · Meeting — Failed: open the window to retry";
    })) << answered([&] { return watcher->item_property(service, path, "Title"); }).value_or("none");
    EXPECT_EQ(answered([&] { return watcher->item_property_text(service, path, "ToolTip"); }),
              "('', [], 'Tolvarin — next: My_Project · Meeting', 'Failed: open the window to retry')");

    // A panel that starts again gets the item again, once.
    watcher.reset();
    watcher = std::make_unique<test::StatusNotifierWatcher>(desktop.bus.address());
    EXPECT_TRUE(pump_until([&] { return watcher->registrations().size() == 1; }));
    tray->refresh(recording, settings, {});
    EXPECT_TRUE(pump_until([&] { return answered([&] { return watcher->menu_layout(service, *menu_path); }) == busy; }));
    EXPECT_EQ(watcher->registrations().size(), 1u);
}

// What a panel reads as it takes the item up, with the types GNOME's
// AppIndicator extension declares for them: all of it in the one GetAll
// that its proxy sends as the item registers, Id and Menu not empty (it
// drops an item whose proxy lacks either). A panel that drops the item all
// the same gets it again, once each time, whether it says so with its
// signal (naming the item as any panel does) or only with its list; the
// drop of another program's item changes nothing.
TEST(TrayIndicator, AnswersEveryPropertyAtRegistrationAndRegistersAgainOnceAfterEachDrop) {
    GtkDesktop desktop;
    ASSERT_TRUE(desktop.init());
    test::StatusNotifierWatcher watcher(desktop.bus.address());
    OwnConnection connection(desktop.bus.address());
    ASSERT_NE(connection.bus, nullptr);
    auto tray = tray_on(connection.bus, [] {});
    ASSERT_TRUE(tray->install(settings_in(desktop), {}).has_value());

    ASSERT_TRUE(pump_until([&] { return watcher.read_at_registration(0).has_value(); }));
    const auto read = *watcher.read_at_registration(0);
    const std::pair<const char*, const char*> expected[] = {
        {"Category", "s"},          {"Id", "s"},
        {"Title", "s"},             {"Status", "s"},
        {"WindowId", "i"},          {"Menu", "o"},
        {"IconName", "s"},          {"IconThemePath", "s"},
        {"IconPixmap", "a(iiay)"},  {"OverlayIconName", "s"},
        {"OverlayIconPixmap", "a(iiay)"}, {"AttentionIconName", "s"},
        {"AttentionIconPixmap", "a(iiay)"}, {"ToolTip", "(sa(iiay)ss)"},
    };
    for (const auto& [name, type] : expected) {
        SCOPED_TRACE(name);
        const auto found = std::ranges::find_if(read, [&](const auto& p) { return p.first == name; });
        ASSERT_NE(found, read.end());
        EXPECT_EQ(found->second.type, type);
    }
    for (const char* needed : {"Id", "Menu"}) {
        const auto found = std::ranges::find_if(read, [&](const auto& p) { return p.first == needed; });
        ASSERT_NE(found, read.end());
        EXPECT_NE(found->second.text, "''") << needed;
    }

    const std::string path(tray::StatusNotifierHost::kItemPath);
    const std::string sender = watcher.registrations().front().sender;
    using Drop = test::StatusNotifierWatcher::Drop;
    struct Case {
        const char* name;
        Drop how;
        std::string named;  // as the signal names the item
        bool ours;
    };
    const Case cases[] = {
        {"the signal, by the path given", Drop::Signal, path, true},
        {"the list alone", Drop::Listing, path, true},
        {"the signal, as GNOME names it", Drop::Signal, sender + "@" + path, true},
        {"the signal, as KDE names it", Drop::Signal, sender + path, true},
        {"another program's item", Drop::Signal, ":1.9999@" + path, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = watcher.registrations().size();
        watcher.drop(c.ours ? path : "", c.how, c.named);
        if (c.ours) {
            EXPECT_TRUE(pump_until([&] { return watcher.registrations().size() > before; }, 30s));
        }
        // Once: the drop is not answered again and again.
        pump_until([] { return false; }, 3s);
        EXPECT_EQ(watcher.registrations().size(), before + (c.ours ? 1 : 0));
        EXPECT_EQ(watcher.registrations().back().argument, path);
    }
}

TEST(MenuAccelerators, ControlShortcutsReachTheMenuHandlerOnEachWindow) {
    GtkDesktop desktop;
    ASSERT_TRUE(desktop.init());
    test::FakeAppMenuHost host;
    auto accelerators =
        app_menu::GtkMenuAccelerators::create([&](std::string_view id) { app_menu::on_menu_event(host, id); });
    ASSERT_TRUE(accelerators.has_value());

    GtkWidget* main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* settings = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    (*accelerators)->attach(GTK_WINDOW(main));
    (*accelerators)->attach(GTK_WINDOW(main));
    (*accelerators)->attach(GTK_WINDOW(settings));

    struct Case {
        GObject* window;
        guint keyval;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {G_OBJECT(main), GDK_KEY_comma, {"open_settings"}},
        {G_OBJECT(settings), GDK_KEY_q, {"quit"}},
        {G_OBJECT(main), GDK_KEY_n, {"show_main", "emit main menu-action \"new-project\""}},
        {G_OBJECT(main), GDK_KEY_equal, {"emit main menu-action \"zoom-in\""}},
        {G_OBJECT(main), GDK_KEY_minus, {"emit main menu-action \"zoom-out\""}},
        {G_OBJECT(main), GDK_KEY_0, {"emit main menu-action \"zoom-reset\""}},
        {G_OBJECT(settings), GDK_KEY_3, {"show_main", "emit main menu-action \"kind:prompt\""}},
        // Editing keys stay with the web view.
        {G_OBJECT(main), GDK_KEY_c, {}},
        {G_OBJECT(main), GDK_KEY_v, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(gdk_keyval_name(c.keyval));
        host.calls.clear();
        const bool handled = gtk_accel_groups_activate(c.window, c.keyval, GDK_CONTROL_MASK);
        EXPECT_EQ(handled, !c.calls.empty());
        EXPECT_EQ(host.calls, c.calls);
    }
    // Without Control the keys type as usual.
    host.calls.clear();
    EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(main), GDK_KEY_n, GdkModifierType(0)));
    EXPECT_TRUE(host.calls.empty());

    gtk_widget_destroy(main);
    gtk_widget_destroy(settings);
}

}  // namespace
}  // namespace tolvarin::shell
