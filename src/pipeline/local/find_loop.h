#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tolvarin::pipeline::local {

// Where a small model's answer began repeating itself: the byte offset of
// the first line of the second copy of a block of 1 to 6 lines that fills
// the end of the text (4 copies of a single line, 3 of a longer block). The
// last line, which was cut while being written, is left out; lines compare
// with digits runs as "#" and whitespace collapsed, so "Step 3" repeats
// "Step 2". Blocks of only very short lines do not count. Nothing when the
// text does not end in a loop.
std::optional<std::size_t> find_loop(std::string_view text);

}  // namespace tolvarin::pipeline::local
