/*
 * Runs the context's construction on a pthread, because std::thread has no way to set a stack
 * size. The job on the caller's stack carries the assets in and the answer out, which holds only
 * because the caller joins before it returns.
 */
#include "shell/startup/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tolvarin::shell {

namespace {

constexpr int kStartupFailure = 101;

struct ContextJob {
    const AssetTable* assets;
    std::optional<Result<AppContext>> answer;
};

void* build(void* data) {
    auto& job = *static_cast<ContextJob*>(data);
    try {
        job.answer = build_app_context(*job.assets);
    } catch (...) {
        // An exception must not leave a thread's start function, so the process ends here, without
        // running exit handlers or static destructors.
        std::fputs("the generated context failed during creation\n", stderr);
        std::_Exit(kStartupFailure);
    }
    return nullptr;
}

}  // namespace

Result<AppContext> build_context_on_thread(const AssetTable& assets) {
    ContextJob job{&assets, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextThreadStack);
    pthread_t thread;
    const int err = pthread_create(&thread, &attr, build, &job);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(kStartupFailure);
    }
    pthread_join(thread, nullptr);
    // Filled by now: the thread either stored an answer, which may be an error, or ended the
    // process.
    return std::move(*job.answer);
}

}  // namespace tolvarin::shell
