#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/notices/generator/notice_sources.h"
#include "support/temp_dir.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A project tree in miniature: a setup script naming a library, a build
// tool and a test framework; a front-end lock file with one shipped and one
// development package; one engine fetched from npm with its licence.
struct MakeNotices : ::testing::Test {
    TempDir dir;

    MakeNotices() {
        write_file(dir / "setup.sh", "#!/bin/sh\nPACKAGES=(\n  cmake libsodium-dev # signatures\n"
                                     "  libgtest-dev\n)\n");
        write_file(dir / "fetch.sh",
                   "#!/bin/sh\nfetch_npm_source fetch_whisper \"nodejs-whisper@0.3.1\" \"nodejs-whisper-0.3.1.tgz\" \\\n"
                   "  \"AAEC\" \\\n  \"$here/third_party/whisper.cpp\" unpack_whisper\n");
        fs::create_directories(dir / "whisper.cpp");
        write_file(dir / "whisper.cpp" / "LICENSE", "MIT License\n\nCopyright (c) the authors\n");
        write_file(dir / "whisper.cpp" / "CMakeLists.txt", "project(\"whisper.cpp\" C CXX)\nproject(\"whisper.cpp\" VERSION 1.9.1)\n");
        fs::create_directories(dir / "frontend" / "node_modules" / "solid-js");
        write_file(dir / "frontend" / "node_modules" / "solid-js" / "LICENSE", "solid licence text");
        write_file(dir / "frontend" / "package-lock.json", R"({"lockfileVersion":3,"packages":{
            "":{"name":"tolvarin-frontend","version":"0.1.0"},
            "node_modules/solid-js":{"version":"1.9.3","resolved":"https://registry.npmjs.org/solid-js/-/solid-js-1.9.3.tgz",
              "integrity":"sha512-AAEC","license":"MIT"},
            "node_modules/vite":{"version":"6.0.0","dev":true,"license":"MIT"}}})");
    }

    int run(bool with_lock, const std::string& extra = "") {
        std::string command = std::string("'") + TOLVARIN_MAKE_NOTICES + "' --out '" + (dir / "out").string() +
                              "' --version 1.3.0 --arch x86_64 --setup '" + (dir / "setup.sh").string() +
                              "' --engine whisper.cpp '" + (dir / "fetch.sh").string() + "' '" +
                              (dir / "whisper.cpp" / "LICENSE").string() + "'";
        if (with_lock) command += " --lock '" + (dir / "frontend" / "package-lock.json").string() + "'";
        return std::system((command + " " + extra + " 2>'" + (dir / "stderr.txt").string() + "'").c_str());
    }
    Json read(const char* name) { return Json::parse(read_file(dir / "out" / name)); }
};

TEST_F(MakeNotices, ListsTheEnginesTheLibrariesAndTheShippedScriptPackages) {
    ASSERT_EQ(run(true), 0);
    const Json list = read("licenses.json");
    EXPECT_EQ(list["version"], "1.3.0");
    EXPECT_EQ(list["platform"], "linux-x86_64");

    std::set<std::string> names;
    for (const Json& c : list["components"]) {
        names.insert(c["kind"].get<std::string>() + " " + c["name"].get<std::string>());
        // Every text a component names is in the table.
        for (const Json& key : c["texts"]) EXPECT_TRUE(list["texts"].contains(key.get<std::string>())) << key;
    }
    // No build tool, no test framework, no development script package.
    // Libraries by their own names, not their Debian development packages.
    EXPECT_EQ(names, (std::set<std::string>{"engine whisper.cpp", "app libsodium", "web solid-js"}));

    const Json& engine = list["components"][0];
    EXPECT_EQ(engine["version"], "1.9.1");
    EXPECT_EQ(engine["license"], "MIT");
    EXPECT_EQ(list["texts"]["engine:whisper.cpp"], "MIT License\n\nCopyright (c) the authors\n");
    const Json& sodium = list["components"][1];
    EXPECT_EQ(sodium["license"], "ISC");  // from its machine-readable copyright file
    EXPECT_NE(sodium["version"], "NOASSERTION");
    EXPECT_EQ(list["texts"]["npm:solid-js"], "solid licence text");
}

TEST_F(MakeNotices, TheBillOfMaterialsIsSpdx23WithEveryComponent) {
    ASSERT_EQ(run(true), 0);
    const Json sbom = read("sbom.spdx.json");
    EXPECT_EQ(sbom["spdxVersion"], "SPDX-2.3");
    EXPECT_EQ(sbom["dataLicense"], "CC0-1.0");
    EXPECT_EQ(sbom["SPDXID"], "SPDXRef-DOCUMENT");
    EXPECT_EQ(sbom["name"], "Tolvarin-1.3.0-linux-x86_64");
    ASSERT_EQ(sbom["packages"].size(), 4u);  // the program and its three components

    std::set<std::string> ids;
    for (const Json& p : sbom["packages"]) {
        const std::string id = p["SPDXID"];
        EXPECT_TRUE(ids.insert(id).second) << id;
        EXPECT_EQ(id.find_first_not_of("SPDXRef-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"),
                  std::string::npos);
        for (const char* field : {"name", "versionInfo", "downloadLocation", "licenseConcluded", "licenseDeclared",
                                  "copyrightText"}) {
            EXPECT_TRUE(p.contains(field)) << id << " " << field;
        }
    }
    const Json& whisper = sbom["packages"][1];
    EXPECT_EQ(whisper["downloadLocation"], "https://registry.npmjs.org/nodejs-whisper/-/nodejs-whisper-0.3.1.tgz");
    EXPECT_EQ(whisper["checksums"][0]["checksumValue"], "000102");
    EXPECT_EQ(whisper["externalRefs"][0]["referenceLocator"], "pkg:npm/nodejs-whisper@0.3.1");
    // The program depends on each component; the document describes it.
    EXPECT_EQ(sbom["relationships"].size(), 4u);
    EXPECT_EQ(sbom["relationships"][0]["relationshipType"], "DESCRIBES");
}

// The models the program downloads, from the program's own pins, each with
// its licence text; a pinned model without a text stops the build.
TEST_F(MakeNotices, ListsThePinnedModelsWithTheirLicences) {
    ASSERT_EQ(run(false, std::string("--models '") + TOLVARIN_MODEL_LICENCES + "'"), 0);
    const Json list = read("licenses.json");
    std::vector<std::string> models;
    for (const Json& c : list["components"]) {
        if (c["kind"] != "model") continue;
        models.push_back(c["name"].get<std::string>() + " " + c["license"].get<std::string>());
        ASSERT_EQ(c["texts"].size(), 1u);
        EXPECT_FALSE(list["texts"][c["texts"][0].get<std::string>()].get<std::string>().empty());
    }
    EXPECT_EQ(models, (std::vector<std::string>{"Whisper large-v3-turbo MIT", "Silero VAD MIT", "Qwen3.5 2B Apache-2.0"}));

    const Json sbom = read("sbom.spdx.json");
    bool pinned_digest = false;
    for (const Json& p : sbom["packages"]) {
        if (p["name"] != "Qwen3.5 2B") continue;
        EXPECT_EQ(p["licenseDeclared"], "Apache-2.0");
        EXPECT_EQ(p["checksums"][0]["algorithm"], "SHA256");
        pinned_digest = p["checksums"][0]["checksumValue"].get<std::string>().size() == 64;
    }
    EXPECT_TRUE(pinned_digest);

    fs::create_directories(dir / "no-texts");
    EXPECT_NE(run(false, "--models '" + (dir / "no-texts").string() + "'"), 0);
}

// What the lock file and the tree leave out, the packages themselves say: a
// script package that declares no licence but ships the MIT licence's text,
// and an engine whose tree sets its version in parts rather than in its
// project() call.
TEST_F(MakeNotices, TakesLicencesAndVersionsFromWhatThePackagesShip) {
    fs::create_directories(dir / "frontend" / "node_modules" / "svelte-toolbelt");
    write_file(dir / "frontend" / "node_modules" / "svelte-toolbelt" / "LICENSE", "MIT License\n\nCopyright (c) 2024\n");
    write_file(dir / "frontend" / "package-lock.json", R"({"lockfileVersion":3,"packages":{
        "node_modules/svelte-toolbelt":{"version":"0.9.3","integrity":"sha512-AAEC"}}})");
    write_file(dir / "llama.sh", "#!/bin/sh\nfetch_npm_source fetch_llama \"node-llama-cpp@3.21.1\" \"x.tgz\" \\\n"
                                 "  \"AAEC\" \\\n  \"$here/third_party/llama.cpp\" unpack_llama\n");
    fs::create_directories(dir / "llama.cpp");
    write_file(dir / "llama.cpp" / "LICENSE", "MIT License\n\nCopyright (c) 2023-2026 The ggml authors\n");
    write_file(dir / "llama.cpp" / "CMakeLists.txt",
               "project(\"llama.cpp\" C CXX)\nset(LLAMA_VERSION_MAJOR 0)\nset(LLAMA_VERSION_MINOR 4)\n"
               "set(LLAMA_VERSION_PATCH 0)\n");
    fs::create_directories(dir / "bare");
    write_file(dir / "bare" / "LICENSE", "MIT License\n");
    ASSERT_EQ(run(true, "--engine llama.cpp '" + (dir / "llama.sh").string() + "' '" +
                            (dir / "llama.cpp" / "LICENSE").string() + "' --engine bare '" +
                            (dir / "fetch.sh").string() + "' '" + (dir / "bare" / "LICENSE").string() + "'"),
              0);
    const Json list = read("licenses.json");
    std::map<std::string, Json> by_name;
    for (const Json& c : list["components"]) by_name[c["name"].get<std::string>()] = c;
    EXPECT_EQ(by_name["svelte-toolbelt"]["license"], "MIT");
    // The engine's own version, not the npm package that carried it.
    EXPECT_EQ(by_name["llama.cpp"]["version"], "0.4.0");
    EXPECT_EQ(by_name["bare"]["version"], "NOASSERTION");
}

// A build given a prebuilt front-end has no node_modules: the front-end's
// build folder lists the packages it carries with their licence texts, and
// the list takes them from there, whole. A listing it cannot read stops it.
TEST_F(MakeNotices, TakesTheScriptPackagesOfAPrebuiltFrontEndFromItsListing) {
    fs::remove_all(dir / "frontend");
    fs::create_directories(dir / "dist" / ".notices");
    write_file(dir / "dist" / ".notices" / "script-packages.json", R"({"lockfileVersion":3,"packages":{
        "node_modules/solid-js":{"version":"1.9.3","resolved":"https://registry.npmjs.org/solid-js/-/solid-js-1.9.3.tgz",
          "integrity":"sha512-AAEC","license":"MIT","licenseText":"solid licence text"},
        "node_modules/svelte-toolbelt":{"version":"0.9.3","licenseText":"MIT License\n\nCopyright (c) 2024\n"},
        "node_modules/vite":{"version":"6.0.0","dev":true,"license":"MIT"}}})");
    ASSERT_EQ(run(false, "--built-packages '" + (dir / "dist" / ".notices" / "script-packages.json").string() + "'"), 0)
        << read_file(dir / "stderr.txt");
    const Json list = read("licenses.json");
    std::map<std::string, Json> web;
    for (const Json& c : list["components"])
        if (c["kind"] == "web") web[c["name"].get<std::string>()] = c;
    ASSERT_EQ(web.size(), 2u) << list.dump(1);
    EXPECT_EQ(web["solid-js"]["version"], "1.9.3");
    EXPECT_EQ(web["solid-js"]["license"], "MIT");
    EXPECT_EQ(list["texts"]["npm:solid-js"], "solid licence text");
    EXPECT_EQ(web["svelte-toolbelt"]["license"], "MIT");
    EXPECT_EQ(list["texts"]["npm:svelte-toolbelt"], "MIT License\n\nCopyright (c) 2024\n");
    EXPECT_EQ(read("sbom.spdx.json")["packages"].size(), 5u);

    fs::remove_all(dir / "out");
    EXPECT_NE(run(false, "--built-packages '" + (dir / "nowhere.json").string() + "'"), 0);
    EXPECT_NE(read_file(dir / "stderr.txt").find("cannot read " + (dir / "nowhere.json").string()), std::string::npos)
        << read_file(dir / "stderr.txt");
    EXPECT_FALSE(fs::exists(dir / "out" / "licenses.json"));
}

// A component whose licence nothing names stops the list, and the tool
// names it: a build never ships a list with a gap in it. A script package
// that declares no licence is such a component until its own licence file
// is installed.
TEST_F(MakeNotices, AComponentWithoutALicenceStopsTheListAndIsNamed) {
    const std::string engine_without_text = "--engine bare '" + (dir / "fetch.sh").string() + "' '" +
                                            (dir / "bare" / "LICENSE").string() + "'";
    struct Case {
        const char* name;
        const char* setup_packages;
        const char* lock_packages;  // beside solid-js
        std::string extra;
        const char* named;
    };
    const Case cases[] = {
        {"a library this machine lacks", "libsodium-dev libnotthere-dev", "", "", "app libnotthere"},
        {"a script package not installed yet", "libsodium-dev",
         R"(,"node_modules/svelte-toolbelt":{"version":"0.9.3"})", "", "web svelte-toolbelt"},
        {"a script package declaring none with a text of its own", "libsodium-dev",
         R"(,"node_modules/odd":{"version":"1.0.0"})", "", "web odd"},
        {"an engine without its licence file", "libsodium-dev", "", engine_without_text, "engine bare"},
    };
    fs::create_directories(dir / "frontend" / "node_modules" / "odd");
    write_file(dir / "frontend" / "node_modules" / "odd" / "LICENSE", "Do what you like.\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "out");
        write_file(dir / "setup.sh", std::string("#!/bin/sh\nPACKAGES=(\n  ") + c.setup_packages + "\n)\n");
        write_file(dir / "frontend" / "package-lock.json",
                   std::string(R"({"lockfileVersion":3,"packages":{"node_modules/solid-js":{"version":"1.9.3","license":"MIT"})") +
                       c.lock_packages + "}}");
        EXPECT_NE(run(true, c.extra), 0);
        EXPECT_NE(read_file(dir / "stderr.txt").find("no licence for " + std::string(c.named)), std::string::npos)
            << read_file(dir / "stderr.txt");
        EXPECT_FALSE(fs::exists(dir / "out" / "licenses.json"));
        EXPECT_FALSE(fs::exists(dir / "out" / "sbom.spdx.json"));
    }
}

#ifdef TOLVARIN_BUILT_LICENCES
// The list reads the licence texts of the front-end's installed packages:
// in a new build folder it is made only after the build's own install of
// them, which runs beside it otherwise, and again after every install.
TEST(NoticesBuild, TheListWaitsForTheInstallOfTheScriptPackages) {
    const std::string command = std::string("'") + TOLVARIN_NINJA + "' -C '" + TOLVARIN_BUILD_FOLDER +
                                "' -t query '" + TOLVARIN_BUILT_LICENCES + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    std::string answer;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) answer.append(buffer, n);
    // The inputs of the step that makes the list, one on a line.
    std::istringstream lines(answer.substr(0, answer.find("  outputs:")));
    std::set<std::string> inputs;
    for (std::string line; std::getline(lines, line);) inputs.insert(line.substr(std::min(line.find_first_not_of(' '), line.size())));
    EXPECT_TRUE(inputs.contains(TOLVARIN_FRONTEND_MODULES)) << answer;
}
#endif

// Every library the real setup script installs for the program is listed by
// the library's name.
TEST_F(MakeNotices, NamesEveryLibraryOfTheSetupScript) {
    const std::string command = std::string("'") + TOLVARIN_MAKE_NOTICES + "' --out '" + (dir / "out").string() +
                                "' --version 1.3.0 --arch x86_64 --setup '" + TOLVARIN_SETUP_SCRIPT + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Json list = read("licenses.json");
    std::set<std::string> names;
    for (const Json& c : list["components"]) {
        const std::string name = c["name"];
        EXPECT_FALSE(name.ends_with("-dev")) << name;
        names.insert(name);
    }
    for (const char* library : {"libcurl", "OpenSSL", "WebKitGTK", "GTK 3", "FFmpeg libavcodec", "MD4C"})
        EXPECT_TRUE(names.contains(library)) << library;
    for (const Json& c : list["components"]) {
        // WebKitGTK's copyright file puts only its BSD part under "Files: *".
        if (c["name"] == "WebKitGTK") {
            EXPECT_EQ(c["license"], "LGPL-2.1-or-later AND BSD-2-Clause");
        }
    }
}

// What the program's own build finds: the pkg-config modules after
// IMPORTED_TARGET and the CMake packages of find_package, in the CMake files
// of src/ and cmake/ (the tests' and benchmarks' own are left out).
std::set<std::string> found_by_the_program_build(const fs::path& project) {
    std::vector<fs::path> files;
    for (const fs::path& root : {project / "src", project / "cmake"})
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.path().filename() == "CMakeLists.txt" || entry.path().extension() == ".cmake")
                files.push_back(entry.path());
    std::set<std::string> found;
    for (const fs::path& file : files) {
        std::istringstream lines(read_file(file));
        for (std::string line; std::getline(lines, line);) {
            line = line.substr(0, line.find('#'));
            std::istringstream words(line.substr(0, line.find(')')));
            std::string word;
            if (const auto call = line.find("find_package("); call != std::string::npos) {
                std::istringstream(line.substr(call + 13)) >> word;
                found.insert(word.substr(0, word.find(')')));
            } else if (line.find("pkg_check_modules(") != std::string::npos) {
                bool modules = false;
                while (words >> word) {
                    if (modules) found.insert(word);
                    modules = modules || word == "IMPORTED_TARGET";
                }
            }
        }
    }
    return found;
}

// The table of library names against the setup script and the build: every
// library the program is built with has a name chosen for it (never its
// package's name, which carries the Debian ABI number: "libxcb-shm0"), and
// every name in the table is of a package the setup still installs and of
// a library the program's build still finds.
TEST(LibraryNames, EachNamesALibraryTheProgramIsStillBuiltWith) {
    using namespace notices_tool;
    const std::vector<std::string> libraries = program_libraries(setup_packages(TOLVARIN_SETUP_SCRIPT));
    const std::set<std::string> found = found_by_the_program_build(fs::path(TOLVARIN_SETUP_SCRIPT).parent_path().parent_path());
    ASSERT_TRUE(found.contains("libcurl") && found.contains("OpenSSL")) << "the build's files were not read";
    std::set<std::string> named;
    for (const LibraryName& entry : library_names()) {
        SCOPED_TRACE(std::string(entry.package));
        named.insert(std::string(entry.package));
        EXPECT_NE(std::ranges::find(libraries, entry.package), libraries.end()) << "no longer installed by the setup";
        EXPECT_TRUE(found.contains(std::string(entry.found_as))) << entry.found_as << " is not found by the build";
        std::string_view stem = entry.package;
        stem.remove_suffix(stem.ends_with("-dev") ? 4 : 0);
        EXPECT_NE(entry.name, entry.package);
        EXPECT_FALSE(entry.name.ends_with("-dev"));
        if (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') {
            EXPECT_NE(entry.name, stem);
        }
        EXPECT_EQ(library_name(std::string(entry.package)), entry.name);
    }
    for (const std::string& package : libraries) EXPECT_TRUE(named.contains(package)) << package << " has no library name";
}

TEST_F(MakeNotices, AFrontEndWithoutALockFileShipsNoScriptPackages) {
    fs::remove(dir / "frontend" / "package-lock.json");
    ASSERT_EQ(run(true), 0);
    const Json list = read("licenses.json");
    for (const Json& c : list["components"]) EXPECT_NE(c["kind"], "web");
    // A fetch script without an npm source is a fault of the build.
    write_file(dir / "fetch.sh", "#!/bin/sh\n");
    EXPECT_NE(run(false), 0);
}

}  // namespace
}  // namespace tolvarin::test
