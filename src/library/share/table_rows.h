#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bounds on the pipe tables a shared document may hold. The table reader
// spends a few microseconds and a tree node on every cell, rows that are
// short get their missing cells made up, and rendering a row looks up each
// cell's column from the start of the row: a few megabytes of a wide or long
// table would take minutes and gigabytes. A table past a bound is shown as
// its plain text instead.
namespace tolvarin::share {

inline constexpr std::size_t kMaxTableColumns = 100;
// Cells of all tables of one document together, made-up ones included.
inline constexpr std::size_t kMaxTableCells = 50'000;

// The Markdown with the delimiter row ("| --- | :-: |") of every table past
// the bounds escaped, so that it no longer opens a table and its lines read
// as text. The count is an upper bound made without parsing: a table is
// taken to run to the next blank line. Tables inside the bounds, and all
// other text, are unchanged.
std::string limit_tables(std::string_view markdown);

}  // namespace tolvarin::share
