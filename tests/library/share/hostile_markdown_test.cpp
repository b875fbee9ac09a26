#include "library/share/hostile_markdown.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// The shapes are made at the size asked for, small ones too: a benchmark or
// test run at a few kilobytes must not build gigabytes.
TEST(HostileMarkdown, EveryShapeHasTheSizeAskedFor) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{16 * 1024},
                                   std::size_t{59'999}, std::size_t{60'000}, std::size_t{100'000}}) {
        SCOPED_TRACE(size);
        for (const tolvarin::test::MarkdownShape& shape : tolvarin::test::markdown_shapes(size)) {
            SCOPED_TRACE(shape.name);
            EXPECT_EQ(shape.text.size(), size);
        }
    }
}

}  // namespace
