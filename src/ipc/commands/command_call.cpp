/*
 * Builds failure answers; an AppError is serialized like any value, then marked as not ok.
 */
#include "ipc/commands/command_call.h"

namespace tolvarin::ipc {

Answer ipc_text(const std::string& text) { return Answer{false, json::dump_compact(json::Json(text))}; }

Answer error_answer(const AppError& error) {
    Answer answer = value_answer(error);
    answer.ok = false;
    return answer;
}

}  // namespace tolvarin::ipc
