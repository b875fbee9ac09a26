// Every test of this program runs against a desktop of its own: a home and
// data folder in a temporary folder (so SystemTrash fills a Trash the tests
// can look into, never the user's), an empty runtime folder, and no display
// or session bus (so the opener cannot reach a real file manager). GLib
// reads these variables once per process, at its first use, which is why
// they are set before any test runs rather than inside one, and stay until
// the program ends.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/temp_dir.h"

namespace tolvarin::test {
namespace {

class IsolatedDesktop : public ::testing::Environment {
public:
    // Runs again for every --gtest_repeat round; the first round's folders
    // stay, since GLib keeps the paths it read first.
    void SetUp() override {
        if (dir_) return;
        dir_ = std::make_unique<TempDir>();
        std::filesystem::path home = *dir_ / "home";
        std::filesystem::path runtime = *dir_ / "runtime";
        std::filesystem::create_directories(home / ".local" / "share");
        std::filesystem::create_directory(runtime);
        chmod(runtime.c_str(), 0700);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // Plain local files only: no GVfs daemon behind GIO's file API.
        setenv("GIO_USE_VFS", "local", 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }

private:
    std::unique_ptr<TempDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const kIsolatedDesktop =
    ::testing::AddGlobalTestEnvironment(new IsolatedDesktop);

}  // namespace
}  // namespace tolvarin::test
