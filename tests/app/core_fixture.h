#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "fakes/fake_deps.h"
#include "support/temp_dir.h"

namespace tolvarin::test {

// A core over fakes in a temporary folder: library root `root()`, jobs
// kept by the queue spawner until the test runs them. Change `fake` before
// make().
struct CoreFixture {
    TempDir dir;
    FakeDeps fake{dir / "data"};
    std::shared_ptr<AppCore> core;

    std::filesystem::path root() const { return dir / "Library"; }
    void make(std::filesystem::path settings_root = {}) {
        std::filesystem::create_directories(root());
        (void)fake.secrets->set(Provider::OpenAi, "sk-openai-test-0123456789");
        (void)fake.secrets->set(Provider::Anthropic, "anthropic-test-key-0123456789");
        core = AppCore::create(memory_settings(settings_root.empty() ? root() : settings_root), fake.deps());
    }

    // The names of the entries of a folder, sorted; none for a missing one.
    static std::vector<std::string> entries(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The codes of the app_error calls so far.
    std::vector<std::string> error_codes() const {
        std::vector<std::string> codes;
        for (const AppError& e : fake.sink->errors()) codes.emplace_back(e.code());
        return codes;
    }
};

// How many status reports the core has sent so far.
inline std::size_t reports(const CoreFixture& f) { return f.fake.sink->statuses().size(); }

}  // namespace tolvarin::test
