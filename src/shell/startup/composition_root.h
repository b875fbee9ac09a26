#pragma once

#include <filesystem>
#include <memory>
#include <utility>

#include "app/deps.h"
#include "app/joined_spawner.h"
#include "core/error/result.h"
#include "core/platform/app_folders.h"
#include "core/settings/settings_store.h"
#include "pipeline/process/live_children.h"

namespace tolvarin::shell {

// The composition root's answer: the loaded settings, every service of
// the core, the pipeline jobs and the core's own tasks that its spawners
// run, and the child processes of the jobs' writers, which the program's
// end must know of.
struct SystemParts {
    SettingsStore settings;
    Deps deps;
    std::shared_ptr<JoinedSpawner> jobs;
    std::shared_ptr<JoinedSpawner> tasks;
    std::shared_ptr<process::LiveChildren> children;
};

// Loads settings.json from the configuration folder (with the defaults of
// the Documents folder) and builds the core's services over the data
// folder. Reads no other file and starts no thread.
SystemParts system_setup(const platform::AppFolders& folders, std::shared_ptr<EventSink> sink);

// The services once the folders are known; the job spawner runs each job
// on a thread of its own, counted in `jobs`, the task spawner each of the
// core's own tasks, counted in `tasks`, and the writers start their child
// processes through `children`.
Deps system_deps(const platform::AppFolders& folders, std::shared_ptr<EventSink> sink,
                 std::shared_ptr<JoinedSpawner> jobs, std::shared_ptr<JoinedSpawner> tasks,
                 std::shared_ptr<process::LiveChildren> children);

}  // namespace tolvarin::shell
