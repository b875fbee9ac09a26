#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ipc/commands/command_args.h"
#include "ipc/commands/command_call.h"
#include "ipc/commands/command_services.h"
#include "ipc/commands/worker_pool.h"

namespace tolvarin::ipc {

// The answer of a worker that threw or was dropped before it ran.
AppError background_task_failed();

// Answers exactly once: a call whose task is dropped unanswered (its pool
// shut down, or its closure thrown away) answers "background task failed"
// from the destructor, so the page never waits for nothing.
class OnceResponder {
public:
    explicit OnceResponder(Responder respond) : respond_(std::move(respond)) {}
    OnceResponder(OnceResponder&& other) noexcept : respond_(std::exchange(other.respond_, nullptr)) {}
    OnceResponder& operator=(OnceResponder&&) = delete;
    ~OnceResponder();

    void operator()(Answer answer);

private:
    Responder respond_;
};

// The light pool runs the command tasks (decoding, the light commands,
// answers); the elastic blocking pool runs the work that waits on the
// core, files, the user or the network, one worker per call.
struct CommandRuntime {
    WorkerPool light{WorkerPool::Config{.min = 2, .max = 2}};
    WorkerPool blocking{WorkerPool::Config{.min = 0, .max = 512}};
};

// The answer of whatever a command's work returned.
template <class T>
Answer answer_of(T&& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, Answer>) {
        return std::forward<T>(value);
    } else if constexpr (requires { typename V::error_type; }) {
        return result_answer(value);
    } else {
        return value_answer(value);
    }
}

// Runs `work` on a blocking worker and hands its answer to `then`; a throw
// becomes "background task failed" and the worker keeps serving.
template <class Work>
void run_blocking(CommandRuntime& rt, OnceResponder respond, Work work) {
    auto respond_once = std::make_shared<OnceResponder>(std::move(respond));
    rt.blocking.post([respond_once, work = std::move(work)]() mutable {
        Answer answer;
        try {
            answer = answer_of(work());
        } catch (...) {
            answer = error_answer(background_task_failed());
        }
        (*respond_once)(std::move(answer));
    });
    // A refused post drops the job; respond_once then answers the failure
    // when its last owner goes.
}

// What a command body sees: its services, its pools and the call.
struct CommandTask {
    const CommandServices& services;
    CommandRuntime& rt;
    CommandArgs args;
    OnceResponder respond;

    std::string_view name() const { return args.command(); }
    // The service, or the IPC layer's refusal naming it.
    template <class S>
    const std::shared_ptr<S>* need(const std::shared_ptr<S>& service, std::string_view param) {
        if (service) return &service;
        respond(ipc_text("state not managed for field `" + std::string(param) + "` on command `" +
                         std::string(name()) + "`"));
        return nullptr;
    }
    void refuse(const std::string& text) { respond(ipc_text(text)); }
    // The decoded arguments in the order given, or none with the refusal
    // already answered.
    template <class... T, class... Keys>
    std::optional<std::tuple<T...>> decode(Keys... keys) {
        auto values = args.decode<T...>(keys...);
        if (!values) {
            refuse(values.error());
            return std::nullopt;
        }
        return std::move(*values);
    }
};

using AsyncBody = void (*)(CommandTask& task);
// The four answered inside the handler; they cannot fail with an AppError.
using SyncBody = Answer (*)(const CommandServices& services, const CommandArgs& args);

using AsyncBodies = std::map<std::string_view, AsyncBody>;
using SyncBodies = std::map<std::string_view, SyncBody>;

void add_sync_commands(SyncBodies& bodies);
void add_library_commands(AsyncBodies& bodies);
void add_recording_commands(AsyncBodies& bodies);
void add_import_commands(AsyncBodies& bodies);
void add_share_commands(AsyncBodies& bodies);
void add_settings_commands(AsyncBodies& bodies);
void add_model_commands(AsyncBodies& bodies);
void add_key_commands(AsyncBodies& bodies);
void add_permission_commands(AsyncBodies& bodies);
void add_proxy_commands(AsyncBodies& bodies);
void add_shortcut_commands(AsyncBodies& bodies);
void add_login_commands(AsyncBodies& bodies);
void add_update_commands(AsyncBodies& bodies);
void add_about_commands(AsyncBodies& bodies);

}  // namespace tolvarin::ipc
