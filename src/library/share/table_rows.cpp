#include "library/share/table_limits.h"

#include <optional>
#include <vector>

#include "library/share/text_lines.h"

namespace tolvarin::share {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

struct Line {
    std::size_t body = 0;  // where the text starts after indentation and quote markers
    std::size_t end = 0;   // where the line's content ends
    bool blank = false;
};

std::vector<Line> lines_of(std::string_view text) {
    std::vector<Line> lines;
    for (const TextLine& piece : split_lines(text)) {
        Line line;
        line.body = static_cast<std::size_t>(piece.content.data() - text.data());
        line.end = line.body + piece.content.size();
        while (line.body < line.end && (is_space(text[line.body]) || text[line.body] == '>')) ++line.body;
        line.blank = line.body == line.end;
        lines.push_back(line);
    }
    return lines;
}

// The number of columns when `row` is a delimiter row: cells of dashes with
// optional colons, apart by pipes, with optional pipes at both ends. A row
// without a pipe or a colon is a heading underline or a rule, never a table.
std::optional<std::size_t> delimiter_columns(std::string_view row) {
    std::size_t at = 0;
    const auto skip_spaces = [&] {
        while (at < row.size() && is_space(row[at])) ++at;
    };
    bool marked = false;  // a pipe or a colon was seen
    skip_spaces();
    if (at < row.size() && row[at] == '|') {
        marked = true;
        ++at;
        skip_spaces();
    }
    std::size_t columns = 0;
    while (at < row.size()) {
        if (row[at] == ':') {
            marked = true;
            ++at;
        }
        const std::size_t dashes = at;
        while (at < row.size() && row[at] == '-') ++at;
        if (at == dashes) return std::nullopt;
        if (at < row.size() && row[at] == ':') {
            marked = true;
            ++at;
        }
        skip_spaces();
        ++columns;
        if (at == row.size()) break;
        if (row[at] != '|') return std::nullopt;
        marked = true;
        ++at;
        skip_spaces();
    }
    if (columns == 0 || !marked) return std::nullopt;
    return columns;
}

}  // namespace

std::string limit_tables(std::string_view markdown) {
    const std::vector<Line> lines = lines_of(markdown);
    // For every line, how many lines follow it before the next blank one.
    std::vector<std::size_t> run_after(lines.size(), 0);
    for (std::size_t i = lines.size(); i-- > 1;) {
        if (!lines[i].blank) run_after[i - 1] = run_after[i] + 1;
    }

    std::vector<std::size_t> escapes;
    std::size_t cells = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].blank || lines[i - 1].blank) continue;
        const Line& line = lines[i];
        const auto columns = delimiter_columns(markdown.substr(line.body, line.end - line.body));
        if (!columns) continue;
        // The heading row, this row and every row up to the next blank line.
        const std::size_t table_cells = *columns * (1 + run_after[i]);
        if (*columns > kMaxTableColumns || table_cells > kMaxTableCells - cells) {
            escapes.push_back(line.body);
        } else {
            cells += table_cells;
        }
    }
    if (escapes.empty()) return std::string(markdown);

    // A backslash before the row's first character makes its first cell
    // text, which no delimiter row may hold; in a paragraph the escaped
    // character shows as itself.
    std::string out;
    out.reserve(markdown.size() + escapes.size());
    std::size_t copied = 0;
    for (std::size_t at : escapes) {
        out.append(markdown.substr(copied, at - copied));
        out += '\\';
        copied = at;
    }
    out.append(markdown.substr(copied));
    return out;
}

}  // namespace tolvarin::share
