#pragma once

#include <expected>
#include <utility>

#include "core/error/app_error.h"

namespace tolvarin {

template <class T>
using Result = std::expected<T, AppError>;

inline std::unexpected<AppError> fail(AppError error) { return std::unexpected<AppError>(std::move(error)); }

}  // namespace tolvarin

// Evaluates a Result; returns its error from the enclosing function, else
// yields its value. Call sites read as the happy path.
#define TRY(...)                                                              \
    ({                                                                        \
        auto&& tolvarin_try_result_ = (__VA_ARGS__);                          \
        if (!tolvarin_try_result_.has_value())                                \
            return std::unexpected<::tolvarin::AppError>(                     \
                std::move(tolvarin_try_result_).error());                     \
        std::move(tolvarin_try_result_).value();                              \
    })
