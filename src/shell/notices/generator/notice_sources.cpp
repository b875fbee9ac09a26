#include "shell/notices/generator/notice_sources.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "pipeline/models/model_notices.h"

namespace tolvarin::notices_tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUnknown = kNoAssertion;

// Development packages in the list that never reach the program: the test
// and benchmark frameworks, XTest, through which the tests press keys, FDK
// AAC, whose decoder the tests hold the program's decoding against, md4c's
// HTML renderer, the share benchmark's peer, and GCR, whose prompter
// answers the keyring daemon's prompts in the tests.
constexpr std::array<std::string_view, 7> kTestOnly{"libgtest-dev",   "libgmock-dev",      "libbenchmark-dev",
                                                    "libxtst-dev",    "libfdk-aac-dev",    "libmd4c-html0-dev",
                                                    "libgcr-3-dev"};

// The libraries the development packages hold, as their projects name them,
// with the name the build finds each by, and the licence of the library
// where the "Files: *" paragraph of its Debian copyright file gives only
// part of it.
constexpr LibraryName kLibraryNames[] = {
    {"nlohmann-json3-dev", "JSON for Modern C++", "nlohmann_json", ""},
    {"libicu-dev", "ICU", "ICU", ""},
    {"libcurl4-openssl-dev", "libcurl", "libcurl", ""},
    {"libssl-dev", "OpenSSL", "OpenSSL", ""},
    {"libavformat-dev", "FFmpeg libavformat", "libavformat", ""},
    {"libavcodec-dev", "FFmpeg libavcodec", "libavcodec", ""},
    {"libavutil-dev", "FFmpeg libavutil", "libavutil", ""},
    {"libswresample-dev", "FFmpeg libswresample", "libswresample", ""},
    {"libmd4c-dev", "MD4C", "md4c", ""},
    {"libzip-dev", "libzip", "libzip", ""},
    {"libpng-dev", "libpng", "libpng", ""},
    {"libsodium-dev", "libsodium", "libsodium", ""},
    {"libsecret-1-dev", "libsecret", "libsecret-1", ""},
    {"libglib2.0-dev", "GLib", "gio-2.0", ""},
    {"libpulse-dev", "PulseAudio client library", "libpulse", ""},
    {"libgtk-3-dev", "GTK 3", "gtk+-3.0", ""},
    // WebCore and the KHTML code it grew from are LGPL; JavaScriptCore and
    // most of WebKit's own code are BSD.
    {"libwebkit2gtk-4.1-dev", "WebKitGTK", "webkit2gtk-4.1", "LGPL-2.1-or-later AND BSD-2-Clause"},
    {"libnotify-dev", "libnotify", "libnotify", ""},
    {"libx11-dev", "libX11", "x11", ""},
    {"libxrandr-dev", "libXrandr", "xrandr", ""},
    {"libxcb1-dev", "libxcb", "xcb", ""},
    {"libxcb-shm0-dev", "libxcb SHM extension", "xcb-shm", ""},
    {"libwayland-dev", "Wayland client library", "wayland-client", ""},
    {"libbrotli-dev", "Brotli", "libbrotlidec", ""},
};

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Runs a command through the shell and answers its standard output; a
// package name reaches it only after plain_package_name accepted it.
std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    std::string out;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
    return out;
}

bool plain_package_name(const std::string& name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
    });
}

// The licence a licence file's text is, where it opens with the MIT
// licence's own title; anything else is left for a person to read rather
// than guessed.
std::optional<std::string> license_of_text(std::string_view text) {
    text = text.substr(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    if (text.starts_with("MIT License") || text.starts_with("The MIT License")) return "MIT";
    return std::nullopt;
}

// The licence a machine-readable Debian copyright file gives its "Files: *"
// paragraph (else its first "License:" line); nothing for a free-form file.
std::optional<std::string> dep5_license(const std::string& copyright) {
    if (!copyright.starts_with("Format:")) return std::nullopt;
    std::istringstream lines(copyright);
    std::string line;
    bool in_all_files = false;
    std::optional<std::string> first;
    while (std::getline(lines, line)) {
        if (line.starts_with("Files:")) in_all_files = trim(line.substr(6)) == "*";
        if (line.starts_with("License:")) {
            std::string license = trim(line.substr(8));
            if (in_all_files) return license;
            if (!first) first = license;
        }
    }
    return first;
}

std::string hex_of_base64(std::string_view base64) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : base64) {
        const auto at = kAlphabet.find(c);
        if (at == std::string_view::npos) break;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    static constexpr std::string_view kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 0xf]);
    }
    return hex;
}

std::optional<std::string> sha512_of_integrity(std::string_view integrity) {
    if (!integrity.starts_with("sha512-")) return std::nullopt;
    return hex_of_base64(integrity.substr(7));
}

// The number a `set(<PREFIX>_VERSION_<part> n)` line of a CMakeLists.txt
// gives; nothing when there is none.
std::optional<std::string> version_part(const std::string& cmake, std::string_view part) {
    const std::string key = std::string("_VERSION_") + std::string(part) + " ";
    for (auto at = cmake.find(key); at != std::string::npos; at = cmake.find(key, at + 1)) {
        const auto line = cmake.rfind('\n', at) + 1;
        if (cmake.compare(line, 4, "set(") != 0) continue;
        std::istringstream rest(cmake.substr(at + key.size(), cmake.find(')', at) - at - key.size()));
        std::string number;
        rest >> number;
        if (!number.empty() && std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; }))
            return number;
    }
    return std::nullopt;
}

// The version a source tree gives itself in its top CMakeLists.txt: its
// project's ("project(\"whisper.cpp\" VERSION 1.9.1)"), or the parts it sets
// ("set(LLAMA_VERSION_MAJOR 0)" and so on); nothing when it names none.
std::optional<std::string> upstream_version(const fs::path& tree) {
    const std::optional<std::string> cmake = read_text(tree / "CMakeLists.txt");
    if (!cmake) return std::nullopt;
    for (auto project = cmake->find("project("); project != std::string::npos;
         project = cmake->find("project(", project + 8)) {
        const std::string call = cmake->substr(project, cmake->find(')', project) - project);
        const auto keyword = call.find(" VERSION ");
        if (keyword == std::string::npos) continue;
        std::istringstream rest(call.substr(keyword + 9));
        std::string version;
        rest >> version;
        if (!version.empty()) return version;
    }
    if (auto major = version_part(*cmake, "MAJOR"), minor = version_part(*cmake, "MINOR"),
        patch = version_part(*cmake, "PATCH");
        major && minor && patch)
        return *major + "." + *minor + "." + *patch;
    return std::nullopt;
}

}  // namespace

std::vector<std::string> unlicensed(const std::vector<Component>& components) {
    std::vector<std::string> names;
    for (const Component& c : components)
        if (c.license.empty() || c.license == kUnknown) names.push_back(c.kind + " " + c.name);
    return names;
}

std::vector<std::string> setup_packages(const fs::path& setup_script) {
    const std::optional<std::string> text = read_text(setup_script);
    if (!text) throw std::runtime_error("cannot read " + setup_script.string());
    const auto start = text->find("\nPACKAGES=(");
    if (start == std::string::npos) throw std::runtime_error("no PACKAGES list in " + setup_script.string());
    const auto end = text->find("\n)", start);
    std::istringstream list(text->substr(start + 11, end - start - 11));
    std::vector<std::string> names;
    std::string line;
    while (std::getline(list, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        for (std::string word; words >> word;) names.push_back(word);
    }
    return names;
}

std::vector<std::string> program_libraries(const std::vector<std::string>& packages) {
    std::vector<std::string> libraries;
    for (const std::string& name : packages) {
        if (!name.ends_with("-dev") || std::ranges::find(kTestOnly, name) != kTestOnly.end()) continue;
        libraries.push_back(name);
    }
    return libraries;
}

std::span<const LibraryName> library_names() { return kLibraryNames; }

std::string library_name(const std::string& package) {
    for (const LibraryName& entry : kLibraryNames)
        if (entry.package == package) return std::string(entry.name);
    return package.ends_with("-dev") ? package.substr(0, package.size() - 4) : package;
}

Component debian_component(const std::string& package, const std::string& arch) {
    Component c;
    c.kind = "app";
    c.name = library_name(package);
    c.version = kUnknown;
    c.license = kUnknown;
    c.spdx_license = kUnknown;
    c.download = kUnknown;
    if (plain_package_name(package)) {
        const std::string line = run("dpkg-query -W -f='${Version}\\t${Homepage}' " + package + " 2>/dev/null");
        if (const auto tab = line.find('\t'); tab != std::string::npos && tab > 0) {
            c.version = line.substr(0, tab);
            if (std::string home = trim(line.substr(tab + 1)); !home.empty()) c.url = home;
        }
    }
    c.purl = "pkg:deb/debian/" + package + (c.version == kUnknown ? "" : "@" + c.version) + "?arch=" + arch;
    if (std::optional<std::string> copyright = read_text(fs::path("/usr/share/doc") / package / "copyright")) {
        // A free-form copyright file names no licence a machine can read.
        c.license = dep5_license(*copyright).value_or("See the notice");
        for (const LibraryName& entry : kLibraryNames)
            if (entry.package == package && !entry.license.empty()) c.license = c.spdx_license = entry.license;
        c.text_key = "deb:" + package;
        c.text = *std::move(copyright);
    }
    return c;
}

namespace {

// Where the licence text of a script package is.
enum class ScriptTexts {
    Installed,  // in its folder under node_modules beside the lock file
    Listed,     // in its entry, as licenseText
};

std::vector<Component> script_packages(const fs::path& file, const std::string& text, ScriptTexts texts) {
    std::vector<Component> components;
    const nlohmann::json lock = nlohmann::json::parse(text);
    const auto packages = lock.find("packages");
    if (packages == lock.end() || !packages->is_object()) return components;
    for (const auto& [path, entry] : packages->items()) {
        // The root entry is the front-end itself; development tools build the
        // pages but are not shipped in them.
        if (path.empty() || !entry.is_object() || entry.value("dev", false)) continue;
        Component c;
        c.kind = "web";
        const auto slash = path.rfind("node_modules/");
        c.name = entry.value("name", path.substr(slash == std::string::npos ? 0 : slash + 13));
        c.version = entry.value("version", std::string(kUnknown));
        c.license = entry.value("license", std::string(kUnknown));
        c.spdx_license = c.license;
        c.download = entry.value("resolved", std::string(kUnknown));
        c.purl = "pkg:npm/" + c.name + "@" + c.version;
        c.sha512_hex = sha512_of_integrity(entry.value("integrity", std::string()));
        if (texts == ScriptTexts::Listed) {
            if (const auto listed = entry.find("licenseText"); listed != entry.end() && listed->is_string()) {
                c.text_key = "npm:" + c.name;
                c.text = listed->get<std::string>();
            }
        } else {
            for (const char* name : {"LICENSE", "LICENSE.md", "LICENSE.txt", "LICENCE", "license"}) {
                if (auto license = read_text(file.parent_path() / path / name)) {
                    c.text_key = "npm:" + c.name;
                    c.text = *std::move(license);
                    break;
                }
            }
        }
        // A package whose lock entry declares no licence may still ship one.
        if (c.license == kUnknown)
            if (auto from_text = license_of_text(c.text)) c.license = c.spdx_license = *from_text;
        components.push_back(std::move(c));
    }
    return components;
}

}  // namespace

std::vector<Component> npm_components(const fs::path& lock_file) {
    const std::optional<std::string> text = read_text(lock_file);
    if (!text) return {};
    return script_packages(lock_file, *text, ScriptTexts::Installed);
}

std::vector<Component> built_npm_components(const fs::path& listing) {
    const std::optional<std::string> text = read_text(listing);
    if (!text) throw std::runtime_error("cannot read " + listing.string());
    return script_packages(listing, *text, ScriptTexts::Listed);
}

Component vendored_component(const std::string& name, const fs::path& fetch_script, const fs::path& license_file) {
    const std::optional<std::string> script = read_text(fetch_script);
    if (!script) throw std::runtime_error("cannot read " + fetch_script.string());
    // fetch_npm_source NAME "package@version" "tarball" \ "sha512" …: the
    // first, second and fourth quoted words after the call.
    const auto call = script->find("\nfetch_npm_source ");
    std::vector<std::string> quoted;
    for (auto at = script->find('"', call); call != std::string::npos && at != std::string::npos && quoted.size() < 3;) {
        const auto end = script->find('"', at + 1);
        if (end == std::string::npos) break;
        quoted.push_back(script->substr(at + 1, end - at - 1));
        at = script->find('"', end + 1);
    }
    const auto at_sign = quoted.empty() ? std::string::npos : quoted[0].rfind('@');
    if (quoted.size() < 3 || at_sign == std::string::npos || at_sign == 0) {
        throw std::runtime_error("no npm source in " + fetch_script.string());
    }
    const std::string package = quoted[0].substr(0, at_sign);
    const std::string version = quoted[0].substr(at_sign + 1);
    Component c;
    c.kind = "engine";
    c.name = name;
    c.version = upstream_version(license_file.parent_path()).value_or(kUnknown);
    c.download = "https://registry.npmjs.org/" + package + "/-/" + package + "-" + version + ".tgz";
    c.purl = "pkg:npm/" + package + "@" + version;
    c.sha512_hex = hex_of_base64(quoted[2]);
    c.license = kUnknown;
    c.spdx_license = kUnknown;
    if (std::optional<std::string> text = read_text(license_file)) {
        if (auto license = license_of_text(*text)) c.license = c.spdx_license = *license;
        c.text_key = "engine:" + name;
        c.text = *std::move(text);
    }
    return c;
}

std::vector<Component> model_components(const fs::path& texts) {
    std::vector<Component> components;
    for (const whisper_model::ModelNotice& model : whisper_model::pinned_model_notices()) {
        std::optional<std::string> text = read_text(texts / model.text_file);
        if (!text) throw std::runtime_error("no licence text " + (texts / model.text_file).string());
        Component c;
        c.kind = "model";
        c.name = model.name;
        c.version = model.version;
        c.license = c.spdx_license = model.license;
        c.url = model.home;
        c.download = model.url;
        c.purl = "pkg:generic/" + model.url.substr(model.url.rfind('/') + 1) + "?download_url=" + model.url +
                 "&checksum=sha256:" + model.sha256;
        c.sha256_hex = model.sha256;
        c.text_key = "model:" + model.name;
        c.text = *std::move(text);
        components.push_back(std::move(c));
    }
    return components;
}

}  // namespace tolvarin::notices_tool
