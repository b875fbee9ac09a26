// The application's face on the desktop: its desktop entry and the window
// icon the program carries.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "library/import/audio_names.h"
#include "shell/identity/window_icon.h"
#include "support/temp_dir.h"

namespace tolvarin::shell {
namespace {

const std::string kEntry = std::string(TOLVARIN_FIXTURES) + "/../../src/shell/identity/tolvarin.desktop";
// The icon the desktop shows (installed as it is and drawn into the theme's
// sizes) and the mark the pages draw.
const std::string kIcon = std::string(TOLVARIN_FIXTURES) + "/../../src/shell/identity/tolvarin.svg";
const std::string kPageMark = std::string(TOLVARIN_FIXTURES) + "/../../frontend/src/lib/controls/AppMark.svelte";
const std::string kPageColours = std::string(TOLVARIN_FIXTURES) + "/../../frontend/src/lib/api/global.css";

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> entry_keys() {
    std::map<std::string, std::string> keys;
    std::istringstream in(test::read_file(kEntry));
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

std::set<std::string> split(const std::string& list) {
    std::set<std::string> out;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ';');)
        if (!item.empty()) out.insert(item);
    return out;
}

TEST(DesktopEntry, PassesDesktopFileValidate) {
    test::TempDir dir;
    const std::string command = "desktop-file-validate '" + kEntry + "' > '" + (dir / "out").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << test::read_file(dir / "out");
    EXPECT_EQ(test::read_file(dir / "out"), "");
}

TEST(DesktopEntry, NamesTheProgramItsIconItsWindowClassAndItsCategories) {
    const auto keys = entry_keys();
    EXPECT_EQ(keys.at("Name"), "Tolvarin");
    // Files chosen with "Open with" reach the running program through a
    // second start.
    EXPECT_EQ(keys.at("Exec"), "tolvarin %F");
    EXPECT_EQ(keys.at("Icon"), "tolvarin");
    // The program names itself "tolvarin"; the toolkit makes the class of
    // its windows from that name with a capital.
    EXPECT_EQ(keys.at("StartupWMClass"), "Tolvarin");
    EXPECT_EQ(keys.at("Categories"), "AudioVideo;Audio;Recorder;");
}

// The audio types the system's MIME database gives the importable
// extensions, from shared-mime-info's glob list.
std::set<std::string> audio_types_of(const std::string& extension) {
    std::set<std::string> types;
    std::ifstream globs("/usr/share/mime/globs2");
    for (std::string line; std::getline(globs, line);) {
        // weight:type:pattern[:flags]
        std::istringstream fields(line);
        std::string weight, type, pattern;
        if (!std::getline(fields, weight, ':') || !std::getline(fields, type, ':') ||
            !std::getline(fields, pattern, ':'))
            continue;
        if (pattern == "*." + extension && type.starts_with("audio/")) types.insert(type);
    }
    return types;
}

TEST(DesktopEntry, OffersToOpenEveryAudioTypeTheImportTakes) {
    if (!std::ifstream("/usr/share/mime/globs2")) GTEST_SKIP() << "no shared-mime-info on this computer";
    const std::set<std::string> offered = split(entry_keys().at("MimeType"));
    for (std::string_view extension : import::kAudioExtensions) {
        SCOPED_TRACE(extension);
        for (const std::string& type : audio_types_of(std::string(extension))) {
            EXPECT_TRUE(offered.contains(type)) << type;
        }
    }
    for (const std::string& type : offered) EXPECT_TRUE(type.starts_with("audio/")) << type;
}

TEST(WindowIcon, IsThirtyTwoPixelsSquareWithAlpha) {
    g_autoptr(GdkPixbuf) icon = window_icon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    EXPECT_EQ(gdk_pixbuf_get_n_channels(icon), 4);
    // 32 by 32 RGBA pixels, rows packed.
    EXPECT_EQ(gdk_pixbuf_get_byte_length(icon), 4096u);
    // The tile's corners are see-through, its middle is not.
    const guint8* pixels = gdk_pixbuf_read_pixels(icon);
    const int stride = gdk_pixbuf_get_rowstride(icon);
    EXPECT_EQ(pixels[3], 0);
    EXPECT_EQ(pixels[16 * stride + 16 * 4 + 3], 255);
}

// The window's icon is the installed icon, drawn at 32 pixels the way the
// build draws the theme's sizes: the same picture, pixel for pixel (a step
// of one for a different rounding).
TEST(WindowIcon, IsTheInstalledIconDrawnAtThirtyTwoPixels) {
    test::TempDir dir;
    const auto drawn = dir / "32.png";
    const std::string command = "rsvg-convert --width 32 --height 32 --format png --output '" + drawn.string() +
                                "' '" + kIcon + "' 2> '" + (dir / "err").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::read_file(dir / "err");
    g_autoptr(GdkPixbuf) installed = gdk_pixbuf_new_from_file(drawn.c_str(), nullptr);
    g_autoptr(GdkPixbuf) icon = window_icon();
    ASSERT_NE(installed, nullptr);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(installed), 32);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(installed), 4);
    const guint8* a = gdk_pixbuf_read_pixels(installed);
    const guint8* b = gdk_pixbuf_read_pixels(icon);
    int differing = 0;
    for (int row = 0; row < 32; ++row)
        for (int at = 0; at < 32 * 4; ++at)
            if (std::abs(a[row * gdk_pixbuf_get_rowstride(installed) + at] -
                         b[row * gdk_pixbuf_get_rowstride(icon) + at]) > 1)
                ++differing;
    EXPECT_EQ(differing, 0);
}

// The text between `open` and the next `close` after `from`; empty when
// there is none.
std::string between(const std::string& text, const std::string& open, const std::string& close,
                    std::size_t from = 0) {
    const auto begin = text.find(open, from);
    if (begin == std::string::npos) return "";
    const auto end = text.find(close, begin + open.size());
    if (end == std::string::npos) return "";
    return text.substr(begin + open.size(), end - begin - open.size());
}

// One mark everywhere: the desktop's icon draws the pages' mark (About, the
// welcome window), its two halves in the pages' accent and text colours.
TEST(AppIcon, DrawsThePagesMarkInThePagesColours) {
    const std::string icon = test::read_file(kIcon);
    const std::string mark = test::read_file(kPageMark);
    const std::string colours = test::read_file(kPageColours);
    struct Half {
        const char* name;
        const char* colour;
    };
    for (const Half& half : {Half{"upper", "--accent"}, Half{"lower", "--text"}}) {
        SCOPED_TRACE(half.name);
        const auto at = mark.find(std::string("class=\"") + half.name + "\"");
        ASSERT_NE(at, std::string::npos);
        const std::string shape = between(mark, "transform=\"", "\"", at);
        const std::string path = between(mark, "d=\"", "\"", at);
        const std::string colour = between(colours, std::string(half.colour) + ": ", ";");
        ASSERT_FALSE(shape.empty() || path.empty() || colour.empty());
        const std::string drawn = "fill=\"" + colour + "\" transform=\"" + shape + "\" d=\"" + path + "\"";
        EXPECT_NE(icon.find(drawn), std::string::npos) << drawn;
    }
    EXPECT_NE(mark.find("rotate(45)"), std::string::npos);
    EXPECT_NE(icon.find("rotate(45)"), std::string::npos);
}

}  // namespace
}  // namespace tolvarin::shell
