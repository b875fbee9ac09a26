#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

// The screenshot references that the pipeline writes into a recording's
// Markdown: a screenshot name on a line of its own, or an image whose
// alternative text is the name ("![shot-01m02s.png](shot-01m02s.png)", the
// target may also be a path in angle brackets). The scan works on lines of
// text and does not parse Markdown.
namespace tolvarin::share {

// Answers true when the reference to the named screenshot stays.
using KeepShot = std::function<bool(std::string_view name)>;

// Every kept reference in the name form, every other one removed; a line
// left with nothing but white space by a removal goes with its ending. Once
// anything was removed, every run of blank lines is reduced to its first.
std::string retarget_shots(std::string_view markdown, const KeepShot& keep);

// The names of every reference that retarget_shots meets.
std::set<std::string> linked_shots(std::string_view markdown);

}  // namespace tolvarin::share
