#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "core/error/result.h"

namespace tolvarin::test {

// A failed file operation: an I/O error with exactly this message.
template <class T>
void expect_io(const Result<T>& result, std::string_view text) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), AppError::Kind::Io);
    EXPECT_EQ(result.error().message(), text);
}

}  // namespace tolvarin::test
