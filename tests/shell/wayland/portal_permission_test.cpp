// The screen permission under Wayland: the portals' permission store read
// and, on sway, asked through one screenshot.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "shell/portal/portal_screen_permission.h"
#include "support/private_session_bus.h"
#include "support/sway_session.h"
#include "support/test_child.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;

// The permission store of the desktop portals on a bus of the test's own,
// keeping its tables in a folder of the test's own.
class SeededStore {
public:
    SeededStore() {
        // Points the store at the private bus and at a data folder under dir_, so it works on
        // tables of this test rather than those of the user's desktop.
        std::vector<std::string> env{"DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
                                     "XDG_DATA_HOME=" + (dir_ / "data").string(), "HOME=" + dir_.path().string(),
                                     "PATH=/usr/bin:/bin"};
        store_ = TestChild::spawn({"/usr/libexec/xdg-permission-store"}, env, dir_ / "store.log");
        // The message-bus flag makes GIO say Hello to the bus while connecting, which a bus
        // requires before it passes on other calls. No error is collected; a failure shows as a
        // null connection, checked next.
        connection_ = g_dbus_connection_new_for_address_sync(
            bus_.address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // The connection is tested first because owned() calls through it. The wait is needed
        // because a spawned store takes its bus name some time later, and set() would otherwise
        // race with its start.
        if (!connection_ || !PrivateSessionBus::wait_until([&] { return owned(); }))
            throw std::runtime_error("xdg-permission-store did not come up: " + read_file(dir_ / "store.log"));
    }
    ~SeededStore() {
        if (connection_) g_object_unref(connection_);
    }

    const std::string& address() const { return bus_.address(); }

    // Stores one answer for an app id, replacing an earlier one for the same id. The empty id is
    // the one under which the tests keep this program's own answer.
    void set(const std::string& app, const std::string& answer) {
        // The ^as format reads strings up to a null pointer, so the answer travels as a list of
        // one word.
        const gchar* words[] = {answer.c_str(), nullptr};
        GError* error = nullptr;
        // TRUE lets the store create the table, which a new data folder does not have yet. The
        // call takes over the floating parameters, so only the reply has to be released.
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
            "org.freedesktop.impl.portal.PermissionStore", "SetPermission",
            g_variant_new("(sbss^as)", "screenshot", TRUE, "screenshot", app.c_str(), words), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) {
            // The text is copied before g_clear_error() frees it.
            const std::string message = error ? error->message : "no answer";
            g_clear_error(&error);
            throw std::runtime_error("SetPermission failed: " + message);
        }
        g_variant_unref(reply);
    }

private:
    // Asks the bus itself whether the store's name is taken. A failed call counts as not yet, so
    // the wait in the constructor simply tries again.
    bool owned() {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", "org.freedesktop.impl.portal.PermissionStore"), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (!reply) return false;
        // g_variant_get() writes a gboolean, which is an int; a C++ bool would be too small for
        // it.
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
        return has;
    }

    // The constructor's body uses the folder and the bus, so both stand before the store. On
    // destruction the connection is released first, then the store, the bus and the folder go in
    // that order.
    TempDir dir_;
    PrivateSessionBus bus_;
    TestChild store_;
    GDBusConnection* connection_ = nullptr;
};

TEST(PortalScreenPermission, StoredAnswersMapToTheAccessShown) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stored;  // app id, answer
        portal::StoredAnswer read;
        Access shown;
    };
    // Only yes and no under the empty id count as answers. Another program's yes and the unknown
    // word ask both read as Nothing, which is shown as NotAsked.
    const Case cases[] = {
        {"nothing stored", {}, portal::StoredAnswer::Nothing, Access::NotAsked},
        {"allowed", {{"", "yes"}}, portal::StoredAnswer::Yes, Access::Granted},
        {"refused", {{"", "no"}}, portal::StoredAnswer::No, Access::Denied},
        {"another program allowed", {{"org.example.Other", "yes"}}, portal::StoredAnswer::Nothing, Access::NotAsked},
        {"an answer the desktop does not give", {{"", "ask"}}, portal::StoredAnswer::Nothing, Access::NotAsked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so that no answer carries over from the one before.
        SeededStore store;
        for (const auto& [app, answer] : c.stored) store.set(app, answer);
        EXPECT_EQ(portal::read_permission(store.address(), portal::screenshot_permission()), c.read);
        portal::PortalScreenPermission permission(
            std::make_shared<portal::ScreenshotPortal>(portal::ScreenshotConfig{store.address(), 1s}));
        // The status is read without a request(), so what it shows has to come from the stored
        // answer and not from a screenshot taken here.
        EXPECT_EQ(permission.status(), c.shown);
    }
}

TEST(PortalScreenPermission, NoStoreReadsAsNotAsked) {
    PrivateSessionBus bus;
    // Makes sure that Nothing below comes from a bus on which no store was started, not from the
    // lack of a bus.
    ASSERT_TRUE(bus.available());
    EXPECT_EQ(portal::read_permission(bus.address(), portal::screenshot_permission()), portal::StoredAnswer::Nothing);
}

TEST(PortalScreenPermission, ForgettingARefusalLetsTheDesktopAskAgain) {
    SeededStore store;
    store.set("", "no");
    // A second refusal in the same table and under the same id. Forgetting must remove one app's
    // answer, not the whole entry, or this one would vanish too.
    store.set("org.example.Other", "no");
    EXPECT_TRUE(portal::forget_permission(store.address(), portal::screenshot_permission()));
    EXPECT_EQ(portal::read_permission(store.address(), portal::screenshot_permission()), portal::StoredAnswer::Nothing);
    // Only this program's answer went.
    EXPECT_EQ(portal::read_permission(store.address(), {"screenshot", "screenshot", "org.example.Other"}),
              portal::StoredAnswer::No);
}

TEST(PortalScreenPermission, ADesktopThatNeverAsksIsGrantedOnceAScreenshotWorked) {
    SwaySession sway;
    // The test and the permission share this portal object, so worked_once() tells of the very
    // screenshot that request() took.
    auto portal = std::make_shared<portal::ScreenshotPortal>(portal::ScreenshotConfig{sway.bus_address(), 20s});
    portal::PortalScreenPermission permission(portal);
    // sway's portal stores nothing: not asked until asking took a picture.
    EXPECT_EQ(permission.status(), Access::NotAsked);
    // The checks follow without a wait: they rely on the screenshot being done when request()
    // returns.
    permission.request();
    EXPECT_TRUE(portal->worked_once());
    EXPECT_EQ(permission.status(), Access::Granted);
}

}  // namespace
}  // namespace tolvarin::test
