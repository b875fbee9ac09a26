/*
 * Guarantees a single answer per call: the stored responder is emptied before it runs, so a
 * repeated answer does nothing.
 */
#include "ipc/commands/command_frame.h"

namespace tolvarin::ipc {

AppError background_task_failed() { return AppError::io("background task failed"); }

OnceResponder::~OnceResponder() {
    if (respond_) (*this)(error_answer(background_task_failed()));
}

void OnceResponder::operator()(Answer answer) {
    if (!respond_) return;
    auto respond = std::exchange(respond_, nullptr);
    respond(std::move(answer));
}

}  // namespace tolvarin::ipc
