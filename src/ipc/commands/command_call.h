#pragma once

#include <functional>
#include <string>
#include <type_traits>

#include "core/error/app_error.h"
#include "core/error/result.h"
#include "core/json/json.h"
#include "core/json/wire_write.h"

namespace tolvarin::ipc {

// The one answer of a call: the JSON text of the result, or of the error
// (an AppError record, or the IPC layer's own text as a JSON string).
struct Answer {
    bool ok = true;
    std::string json;
    friend bool operator==(const Answer&, const Answer&) = default;
};

// Called exactly once per call, from whatever thread finished it.
using Responder = std::move_only_function<void(Answer)>;

// One call of a program command as the IPC layer hands it over.
struct CommandCall {
    std::string name;
    json::Json args = json::Json::object();
    Responder respond;
};

// The IPC layer's own failures: plain texts without a code.
Answer ipc_text(const std::string& text);
Answer error_answer(const AppError& error);

// The success answer of a value; a value without a wire form (a path that
// is not UTF-8) is refused as the IPC layer would refuse it.
template <class T>
Answer value_answer(const T& value) {
    auto text = json::to_wire(value);
    if (!text) return ipc_text(text.error().message);
    return Answer{true, std::move(*text)};
}

template <class T>
Answer result_answer(const Result<T>& result) {
    if (!result) return error_answer(result.error());
    if constexpr (std::is_void_v<T>) {
        return Answer{true, "null"};
    } else {
        return value_answer(*result);
    }
}

}  // namespace tolvarin::ipc
