// Build tool: writes the licence list and the software bill of materials of
// this build from its real dependencies: the libraries of the setup script's
// Debian package list (versions from dpkg, texts from their copyright files),
// the front-end's npm lock file, the two engines fetched from npm, and the
// models the program downloads (as the program pins them, with their licence
// texts from the --models folder).
//
//   tolvarin_make_notices --out DIR --version V --arch A --setup setup.sh
//       [--models DIR] [--lock package-lock.json | --built-packages script-packages.json]
//       [--engine NAME FETCH_SCRIPT LICENSE]...
//
// --built-packages names the list of script packages that a front-end build
// writes beside its pages, for a build given a prebuilt front-end.
//
// Writes DIR/licenses.json and DIR/sbom.spdx.json, and fails without
// writing them when a component has no licence. The time in the bill of
// materials is SOURCE_DATE_EPOCH when that is set, so that a rebuild of the
// same sources can give the same files.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/notices/generator/notice_documents.h"
#include "shell/notices/generator/notice_sources.h"

namespace fs = std::filesystem;
using namespace tolvarin::notices_tool;

namespace {

std::string created_time() {
    std::time_t when = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) when = static_cast<std::time_t>(std::atoll(epoch));
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Written beside the target and renamed, so an interrupted build leaves no
// half file for the program to read.
void write_json(const fs::path& path, const nlohmann::ordered_json& doc) {
    const fs::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << doc.dump(2) << '\n';
        if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, path);
}

struct Engine {
    std::string name;
    fs::path fetch_script;
    fs::path license;
};

}  // namespace

int main(int argc, char** argv) {
    try {
        fs::path out;
        fs::path setup;
        fs::path lock;
        fs::path built_packages;
        fs::path models;
        BuildFacts build{.version = "", .platform = "linux", .arch = "", .created = created_time()};
        std::vector<Engine> engines;
        const std::vector<std::string> args(argv + 1, argv + argc);
        for (std::size_t i = 0; i < args.size(); ++i) {
            auto next = [&]() -> const std::string& {
                if (i + 1 >= args.size()) throw std::runtime_error(args[i] + " needs a value");
                return args[++i];
            };
            if (args[i] == "--out") {
                out = next();
            } else if (args[i] == "--version") {
                build.version = next();
            } else if (args[i] == "--arch") {
                build.arch = next();
            } else if (args[i] == "--setup") {
                setup = next();
            } else if (args[i] == "--lock") {
                lock = next();
            } else if (args[i] == "--built-packages") {
                built_packages = next();
            } else if (args[i] == "--models") {
                models = next();
            } else if (args[i] == "--engine") {
                Engine e;
                e.name = next();
                e.fetch_script = next();
                e.license = next();
                engines.push_back(std::move(e));
            } else {
                throw std::runtime_error("unknown argument " + args[i]);
            }
        }
        if (out.empty() || setup.empty() || build.version.empty() || build.arch.empty()) {
            throw std::runtime_error("--out, --version, --arch and --setup are required");
        }

        std::vector<Component> components;
        for (const Engine& e : engines) components.push_back(vendored_component(e.name, e.fetch_script, e.license));
        if (!models.empty()) {
            for (Component& c : model_components(models)) components.push_back(std::move(c));
        }
        const std::string deb_arch = build.arch == "x86_64" ? "amd64" : build.arch == "aarch64" ? "arm64" : build.arch;
        for (const std::string& package : program_libraries(setup_packages(setup))) {
            components.push_back(debian_component(package, deb_arch));
        }
        // A front-end that has no lock file yet ships no script packages.
        if (!lock.empty()) {
            for (Component& c : npm_components(lock)) components.push_back(std::move(c));
        }
        if (!built_packages.empty()) {
            for (Component& c : built_npm_components(built_packages)) components.push_back(std::move(c));
        }

        // A component shipped without a licence would be a gap in the list
        // that nobody notices: the build stops and names it instead. A script
        // package that declares none is named when its own licence file was
        // not there to read (not yet installed, or missing).
        if (const std::vector<std::string> missing = unlicensed(components); !missing.empty()) {
            std::string names;
            for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
            throw std::runtime_error("no licence for " + names);
        }

        fs::create_directories(out);
        write_json(out / "licenses.json", licenses_document(components, build));
        write_json(out / "sbom.spdx.json", spdx_document(components, build));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvarin_make_notices: %s\n", e.what());
        return 1;
    }
}
