#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Pipe tables of a shared document, prepared for the Markdown reader.
//
// Bounds: rows that are short get their missing cells made up, so a few
// megabytes of a wide or long table would make gigabytes of page. A table
// past a bound is shown as its plain text instead.
//
// Reading: the pages have always shown a table whose delimiter row has
// cells of one or two characters ("|:-|--|") and a table right below a line
// of text, as GitHub does; the reader takes neither, so the text is given to
// it in the form it takes.
namespace tolvarin::share {

inline constexpr std::size_t kMaxTableColumns = 100;
// Cells of all tables of one document together, made-up ones included.
inline constexpr std::size_t kMaxTableCells = 50'000;

// The Markdown with, for every table (a delimiter row such as "| --- | :-: |"
// below a heading row of as many cells, outside fenced code):
// - past the bounds: the delimiter row escaped, so that it no longer opens a
//   table and its lines read as text;
// - otherwise: each cell of the delimiter row widened to three characters
//   (":-" to ":--"), and a blank line put before the heading row when it
//   follows a line of plain text in the same paragraph, outside lists.
// The count is an upper bound made without parsing: a table is taken to run
// to the next blank line. All other text is unchanged, and none of these
// changes shows on the page.
std::string prepare_tables(std::string_view markdown);

}  // namespace tolvarin::share
