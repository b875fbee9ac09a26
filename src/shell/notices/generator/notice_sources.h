#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarin::notices_tool {

// What the notice files say where nothing is known.
inline constexpr const char* kNoAssertion = "NOASSERTION";

// One piece of third-party software in the build, as both notice files
// describe it.
struct Component {
    std::string kind;  // "engine", "model", "app" (libraries built into the program) or "web"
    std::string name;
    std::string version;      // "NOASSERTION" when unknown
    std::string license;      // as its source declares it; "NOASSERTION" when none does
    std::string spdx_license; // an SPDX expression, or "NOASSERTION"
    std::optional<std::string> url;  // home page
    std::string download;     // where it came from, or "NOASSERTION"
    std::string purl;         // package URL
    std::optional<std::string> sha512_hex;
    std::optional<std::string> sha256_hex;
    std::string text_key;     // key of its licence text; empty when it has none
    std::string text;
};

// The components whose licence nothing names (neither what their source
// declares nor a licence text the tool recognises), as "kind name".
std::vector<std::string> unlicensed(const std::vector<Component>& components);

// The names of the PACKAGES=( … ) list of the setup script, in order.
std::vector<std::string> setup_packages(const std::filesystem::path& setup_script);

// Of those, the libraries the program is compiled against: the development
// packages, without the ones only the tests and benchmarks use.
std::vector<std::string> program_libraries(const std::vector<std::string>& packages);

// A Debian package as dpkg knows it, with the text of its copyright file,
// named for the library it holds ("libcurl", not "libcurl4-openssl-dev").
Component debian_component(const std::string& package, const std::string& arch);

// A development package and the library it holds.
struct LibraryName {
    std::string_view package;
    std::string_view name;
    // What the program's build finds it by: a pkg-config module, or a
    // CMake package.
    std::string_view found_as;
    // The library's SPDX licence where the package's copyright file gives
    // only part of it; empty otherwise.
    std::string_view license;
};

// Every development package the tool names a library for.
std::span<const LibraryName> library_names();

// The name of the library a development package holds.
std::string library_name(const std::string& package);

// The models the program downloads, as pinned in the program, with their
// licence texts from `texts` (the folder of the model licence texts). A
// model whose text is missing is an error: the list would be incomplete.
std::vector<Component> model_components(const std::filesystem::path& texts);

// The packages that a front-end lock file ships (development-only ones left
// out); their licence texts come from node_modules beside the lock file when
// it is there.
std::vector<Component> npm_components(const std::filesystem::path& lock_file);

// The same packages as a front-end build lists them beside its pages
// (frontend/scripts/script-packages.js): lock entries, each with its
// licence text as licenseText. For a build given a prebuilt front-end,
// which has no node_modules; a listing that cannot be read is an error.
std::vector<Component> built_npm_components(const std::filesystem::path& listing);

// A source tree fetched by one of the fetch scripts from an npm package
// ("name@version" and the SHA-512 the script pins), with its LICENSE file.
Component vendored_component(const std::string& name, const std::filesystem::path& fetch_script,
                             const std::filesystem::path& license_file);

}  // namespace tolvarin::notices_tool
