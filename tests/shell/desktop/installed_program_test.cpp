// The program as `cmake --install` lays it out, installed into a prefix of
// the test's own and started from there on a private desktop.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/desktop/desktop_session.h"
#include "shell/desktop/x_errors_ignored.h"
#include "support/png_pixels.h"
#include "support/test_child.h"

// Each test builds an Installed, which runs the install twice into a temporary folder, and stops
// with the install log if either run failed. One test then inspects the result on disk: which
// files are there, which may be executed, the icons' sizes and corners, and whether the desktop
// entry validates. The other starts the installed probe program on a DesktopSession and reads its
// windows back over an X connection of its own. The tools run with a copy of this process's
// environment, taken from environ.
extern char** environ;

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a tool to its end; its exit status, with its output in `output`.
int run_tool(const std::vector<std::string>& argv, const fs::path& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    TestChild child = TestChild::spawn(argv, env, output);
    // A tool with no exit status after 120 s gives -1, which callers count as a failure because
    // they accept only 0.
    return child.wait_for(120s).value_or(-1);
}

// The build installed into a fresh prefix, the probe program included.
struct Installed {
    // Members are initialised in the order they are declared: the log's path needs the prefix, and
    // both installs need the two. Moving a member up would read one that is not built yet.
    TempDir prefix;
    fs::path log = prefix / "install.log";
    int status = run_tool({TOLVARIN_CMAKE, "--install", TOLVARIN_BUILD_DIR, "--prefix", prefix.path().string()}, log);
    // With --component, cmake installs that component alone, so the probe takes a second run
    // beside the full one.
    int probe_status = run_tool({TOLVARIN_CMAKE, "--install", TOLVARIN_BUILD_DIR, "--prefix", prefix.path().string(),
                                 "--component", "probe"},
                                log);
    bool ok() const { return status == 0 && probe_status == 0; }
};

// stat follows links, so a link to an executable counts; a missing file or a folder does not. Only
// the owner's execute bit is looked at.
bool executable(const fs::path& file) {
    struct stat st{};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

TEST(InstalledProgram, LaysOutTheProgramItsEngineIconsAndDesktopEntry) {
    Installed installed;
    ASSERT_TRUE(installed.ok()) << read_file(installed.log);
    const fs::path& p = installed.prefix.path();

    EXPECT_TRUE(executable(p / "bin" / "tolvarin"));
    EXPECT_TRUE(executable(p / "libexec" / "tolvarin" / "llama-server"));
    EXPECT_FALSE(fs::exists(p / "bin" / "llama-server")) << "the engine stays off the user's PATH";
    EXPECT_TRUE(executable(p / "libexec" / "tolvarin" / "tolvarin-markdown"));
    EXPECT_FALSE(fs::exists(p / "bin" / "tolvarin-markdown")) << "the renderer of shares stays off the user's PATH";
    EXPECT_TRUE(fs::is_regular_file(p / "share" / "tolvarin" / "notices" / "licenses.json"));
    EXPECT_TRUE(fs::is_regular_file(p / "share" / "icons" / "hicolor" / "scalable" / "apps" / "tolvarin.svg"));
    for (std::uint32_t size : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
        SCOPED_TRACE(size);
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const PngPixels icon = read_png_pixels(p / "share" / "icons" / "hicolor" / folder / "apps" / "tolvarin.png");
        EXPECT_EQ(icon.width, size);
        EXPECT_EQ(icon.height, size);
        // Transparent corners around the rounded tile, an opaque middle.
        EXPECT_EQ(icon.at(0, 0) & 0xFF, 0u);
        // The low byte of a pixel is its alpha. At size 16 the middle is the pixel (8, 8).
        EXPECT_EQ(icon.at(size / 2, size / 2) & 0xFF, 0xFFu);
    }

    const fs::path entry = p / "share" / "applications" / "tolvarin.desktop";
    const fs::path validation = p / "validate.log";
    EXPECT_EQ(run_tool({"desktop-file-validate", entry.string()}, validation), 0) << read_file(validation);
    // The validator can print warnings and still exit with 0, so its output has to be empty too.
    EXPECT_EQ(read_file(validation), "");
}

// Every window on screen whose WM_CLASS is ("tolvarin", "Tolvarin"), with
// the size of its _NET_WM_ICON's first picture.
struct ClassWindow {
    Window id;
    // Empty when the window has no such property or one shorter than two values.
    std::optional<std::pair<unsigned long, unsigned long>> icon;
};

std::vector<ClassWindow> tolvarin_windows(const std::string& display_name) {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(display_name.c_str()), XCloseDisplay);
    // A display that does not open looks the same as one without windows; the caller's wait simply
    // tries again.
    if (!display) return {};
    const Atom icon_atom = XInternAtom(display.get(), "_NET_WM_ICON", False);
    std::vector<ClassWindow> found;
    // A window can go between being listed and being asked about, and Xlib's default handler would
    // end the test process on that error. Declared after the display, so it is destroyed while the
    // connection is still open.
    const XErrorsIgnored gone_windows(display.get());
    std::vector<Window> pending{DefaultRootWindow(display.get())};
    while (!pending.empty()) {
        const Window window = pending.back();
        pending.pop_back();
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display.get(), window, &root, &parent, &children, &count)) {
            // Children are queued before their parent is judged, so a window nested in a frame of
            // another class is still found.
            pending.insert(pending.end(), children, children + count);
            if (children) XFree(children);
        }
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display.get(), window, &attributes) || attributes.map_state != IsViewable) continue;
        XClassHint hint{};
        if (!XGetClassHint(display.get(), window, &hint)) continue;
        const bool ours = std::string(hint.res_name) == "tolvarin" && std::string(hint.res_class) == "Tolvarin";
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (!ours) continue;
        ClassWindow entry{window, std::nullopt};
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads two 32-bit items from the start: the first picture's width and height, without its
        // pixels.
        if (XGetWindowProperty(display.get(), window, icon_atom, 0, 2, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) == Success &&
            data != nullptr) {
            // Xlib hands out 32-bit property items as longs, even where a long has 64 bits.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            if (items == 2) entry.icon = std::pair{values[0], values[1]};
            XFree(data);
        }
        // A window without an icon is listed as well, so that the test can fail on it.
        found.push_back(entry);
    }
    return found;
}

TEST(InstalledProgram, FindsItsEngineAndWearsItsIcon) {
    Installed installed;
    ASSERT_TRUE(installed.ok()) << read_file(installed.log);
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const fs::path program = installed.prefix / "bin" / TOLVARIN_PROBE_NAME;
    const pid_t pid = desktop.launch(program.string());
    ASSERT_TRUE(desktop.runs_as_the_instance(pid));

    // The welcome page asks writer_status: the engine in the prefix's
    // libexec folder counts as this build's local writer.
    EXPECT_TRUE(desktop.wait_project("writer available true", 60s)) << read_file(desktop.log());
    // The page has answered by now, so a brief look is enough to rule out the opposite answer.
    EXPECT_FALSE(desktop.wait_project("writer available false", 10ms));

    // The desktop entry's StartupWMClass names the windows' class, and
    // every window wears the 32-pixel icon.
    std::vector<ClassWindow> windows;
    ASSERT_TRUE(DesktopSession::wait_for(
        [&] {
            windows = tolvarin_windows(desktop.display());
            // Waits for the first window's icon only; the list from this last try is what the loop
            // below checks in full. The empty test must come first, as front() needs an element.
            return !windows.empty() && windows.front().icon.has_value();
        },
        20s));
    for (const ClassWindow& w : windows) {
        SCOPED_TRACE(w.id);
        ASSERT_TRUE(w.icon.has_value());
        EXPECT_EQ(*w.icon, (std::pair<unsigned long, unsigned long>{32, 32}));
    }
    EXPECT_EQ(desktop.stop(pid, 15s), 0);
}

}  // namespace
}  // namespace tolvarin::test
