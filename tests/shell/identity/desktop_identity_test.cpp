// The application's face on the desktop: its desktop entry and the window
// icon the program carries.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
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

}  // namespace
}  // namespace tolvarin::shell
