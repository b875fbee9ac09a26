#pragma once

#include <filesystem>
#include <memory>
#include <utility>

#include "app/deps.h"
#include "app/joined_spawner.h"
#include "core/error/result.h"
#include "core/platform/app_folders.h"
#include "core/secrets/secret_store_factory.h"
#include "core/settings/settings_store.h"
#include "pipeline/process/live_children.h"

namespace tolvarin::shell {

// The composition root's answer: the loaded settings, every service of
// the core, the pipeline jobs and the core's own tasks that its spawners
// run and the child processes of the jobs' writers, which the program's
// end must know of, and the key store, whose keyring part of the start is
// left to the caller (ProcessSecretStore::settle).
struct SystemParts {
    SettingsStore settings;
    Deps deps;
    std::shared_ptr<JoinedSpawner> jobs;
    std::shared_ptr<JoinedSpawner> tasks;
    std::shared_ptr<process::LiveChildren> children;
    std::shared_ptr<const secrets::ProcessSecretStore> secrets;
};

// Loads settings.json from the configuration folder (with the defaults of
// the Documents folder) and builds the core's services over the data
// folder, with keys.json there. Reads no other file, asks nothing of the
// desktop's keyring and starts no thread; the key store's later work on the
// keyring that nothing waits on runs in `keyring_tasks`.
SystemParts system_setup(const platform::AppFolders& folders, std::shared_ptr<EventSink> sink,
                         std::shared_ptr<JoinedSpawner> keyring_tasks);

// The services once the folders are known, over the key store `key_store`;
// the job spawner runs each job on a thread of its own, counted in `jobs`,
// the task spawner each of the core's own tasks, counted in `tasks`, and
// the writers start their child processes through `children`.
Deps system_deps(const platform::AppFolders& folders, std::shared_ptr<EventSink> sink,
                 std::shared_ptr<JoinedSpawner> jobs, std::shared_ptr<JoinedSpawner> tasks,
                 std::shared_ptr<process::LiveChildren> children, const secrets::ProcessSecretStore& key_store);

}  // namespace tolvarin::shell
