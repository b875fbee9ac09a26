#include "app/app_core.h"

#include <utility>

#include "app/thread_spawner.h"
#include "core/secrets/remember_stored.h"

namespace tolvarin {

using recording::recorder::Recorder;
using recording::recorder::RecordingStatus;

std::shared_ptr<AppCore> AppCore::create(SettingsStore settings, Deps deps) {
    auto core = std::make_shared<AppCore>(Token{}, std::move(settings), std::move(deps));
    // Before anyone else can see the core, so every thread it ever starts
    // gets a reference that works.
    core->me_ = core;
    const secrets::SecretStore& stored =
        core->deps_.start_secrets ? *core->deps_.start_secrets : *core->deps_.secrets;
    // Before the first log line that could carry one of them; later changes
    // reach the set through the key store.
    if (core->deps_.known_secrets) secrets::remember_stored(stored, *core->deps_.known_secrets);
    core->library_log_.emplace(core->deps_.logger);
    core->libav_log_.emplace(core->deps_.logger);
    core->apply_proxy(stored);
    core->start_recovery();
    return core;
}

namespace {

Deps with_task_spawner(Deps deps) {
    if (!deps.tasks) deps.tasks = thread_spawner();
    return deps;
}

}  // namespace

AppCore::AppCore(Token, SettingsStore settings, Deps deps)
    : settings_(std::move(settings)), deps_(with_task_spawner(std::move(deps))) {}

void AppCore::report() {
    // One lock at a time, and none while the sink runs: the sink may call
    // back into the core.
    const RecordingStatus current = status();
    const Settings copy = settings();
    deps_.sink->status(current, copy);
}

RecordingStatus AppCore::status() const {
    return recorder_.with_locked([](const Recorder& recorder) { return recorder.status(); });
}

Settings AppCore::settings() const {
    return settings_.with_locked([](const SettingsStore& store) { return store.settings(); });
}

bool AppCore::is_busy() const {
    // In this order: a stop clears the recording, then queues its job, then
    // leaves the count, so one of the three sees it at every moment.
    if (status().recording) return true;
    if (stops_in_flight_.load() > 0) return true;
    return in_flight_.with_locked([](const InFlightSet& folders) { return !folders.empty(); });
}

void AppCore::apply_proxy() { apply_proxy(*deps_.secrets); }

void AppCore::apply_proxy(const secrets::SecretStore& secrets) {
    const std::uint64_t mine = proxy_applications_.fetch_add(1) + 1;
    std::optional<std::optional<std::string>> password;
    if (auto stored = secrets.proxy_password()) password = *std::move(stored);
    install_proxy(mine, std::move(password));
}

void AppCore::install_proxy(std::uint64_t mine, std::optional<std::optional<std::string>> password) {
    // Read after the password: the settings of this moment, at least those
    // that were saved before this application began.
    const Settings copy = settings();
    proxy_in_force_.with_locked([&](ProxyInForce& in_force) {
        // A later application (a proxy change) already put in force what is
        // newer than this copy, or than this password.
        const bool newer_settings = mine > in_force.settings;
        const bool newer_password = password.has_value() && mine > in_force.password;
        if (!newer_settings && !newer_password) return;
        if (newer_settings) {
            in_force.settings = mine;
            in_force.config.url = copy.proxy_url;
            in_force.config.username = copy.proxy_username;
            in_force.config.bypass = copy.proxy_bypass;
            in_force.config.mode = copy.proxy_mode;
        }
        if (newer_password) {
            in_force.password = mine;
            in_force.config.password = *std::move(password);
        }
        deps_.network->configure(in_force.config);
    });
}

Result<void> AppCore::spawn_with_core(std::move_only_function<void(AppCore&)> work) {
    return deps_.spawn([me = me_, work = std::move(work)]() mutable {
        if (std::shared_ptr<AppCore> core = me.lock()) work(*core);
        // The strong reference is gone here; `work` and what it captured go
        // with the job, after it.
    });
}

SearchStop AppCore::begin_search() {
    const std::uint64_t mine = search_generation_.fetch_add(1, std::memory_order_seq_cst) + 1;
    return SearchStop(search_generation_, mine);
}

}  // namespace tolvarin
