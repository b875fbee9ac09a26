#include "library/share/table_rows.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace tolvarin::share {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }
// Between the cells of a delimiter row the reader takes vertical tabs and
// form feeds for blanks as well.
bool is_cell_space(char c) { return is_space(c) || c == '\v' || c == '\f'; }

// The reader takes a delimiter cell of at least this many dashes and colons.
constexpr std::size_t kReaderCellWidth = 3;

struct Line {
    std::size_t start = 0;  // where the line starts
    std::size_t body = 0;   // where the text starts after indentation and quote markers
    std::size_t end = 0;    // where the line's content ends
    bool blank = false;
    bool code = false;  // a fence or a line of fenced code
};

// Fenced code: the fence's character and length; no length when none is
// open.
struct Fence {
    char mark = 0;
    std::size_t length = 0;
};

std::size_t run_of(std::string_view s, char c) {
    std::size_t n = 0;
    while (n < s.size() && s[n] == c) ++n;
    return n;
}

bool only_spaces(std::string_view s) {
    for (char c : s) {
        if (!is_space(c)) return false;
    }
    return true;
}

// The length of the list item marker ("-", "*", "+", "1.", "1)") that
// starts `body`, or zero.
std::size_t list_marker_width(std::string_view body) {
    std::size_t width = 0;
    if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == '*')) {
        width = 1;
    } else {
        std::size_t digits = 0;
        while (digits < body.size() && digits < 10 && body[digits] >= '0' && body[digits] <= '9') ++digits;
        if (digits == 0 || digits > 9 || digits == body.size() || (body[digits] != '.' && body[digits] != ')')) return 0;
        width = digits + 1;
    }
    return width == body.size() || is_space(body[width]) ? width : 0;
}

bool list_marker(std::string_view body) { return list_marker_width(body) > 0; }

// The lines of a text, cut after every line feed as the screenshot
// references are; a line's content leaves out its CR and LF. A text of short
// lines has millions of them, so only where each starts is kept, in 32 bits
// as the reader measures its text, with a bit for fenced code; the rest is
// found again when a line is asked for.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {
        const auto count = static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1;
        starts_.reserve(count);
        code_.reserve(count);
        Fence fence;
        for (std::size_t next = 0; next < text.size();) {
            starts_.push_back(static_cast<std::uint32_t>(next));
            code_.push_back(false);
            const Line line = (*this)[starts_.size() - 1];
            next = next_start(starts_.size() - 1);
            std::string_view body = text.substr(line.body, line.end - line.body);
            // Fenced code may start on the line of a list item's marker.
            while (const std::size_t marker = list_marker_width(body)) {
                body.remove_prefix(marker);
                while (!body.empty() && is_space(body.front())) body.remove_prefix(1);
            }
            const char mark = body.empty() ? 0 : body.front();
            const std::size_t run = mark == '`' || mark == '~' ? run_of(body, mark) : 0;
            if (fence.length > 0) {
                code_.back() = true;
                if (mark == fence.mark && run >= fence.length && only_spaces(body.substr(run))) fence = Fence{};
            } else if (run >= 3 && (mark == '~' || body.substr(run).find('`') == std::string_view::npos)) {
                code_.back() = true;
                fence = Fence{mark, run};
            }
        }
    }

    std::size_t size() const { return starts_.size(); }

    Line operator[](std::size_t i) const {
        Line line;
        line.start = starts_[i];
        line.end = next_start(i);
        while (line.end > line.start && (text_[line.end - 1] == '\n' || text_[line.end - 1] == '\r')) --line.end;
        line.body = line.start;
        while (line.body < line.end && (is_space(text_[line.body]) || text_[line.body] == '>')) ++line.body;
        line.blank = line.body == line.end;
        line.code = code_[i];
        return line;
    }

private:
    // Where the line after line `i` starts, or the end of the text.
    std::size_t next_start(std::size_t i) const {
        if (i + 1 < starts_.size()) return starts_[i + 1];
        const std::size_t lf = text_.find('\n', starts_[i]);
        return lf == std::string_view::npos ? text_.size() : lf + 1;
    }

    std::string_view text_;
    std::vector<std::uint32_t> starts_;
    std::vector<bool> code_;
};

struct DelimiterCell {
    std::size_t dashes = 0;  // where its dashes start, in the row
    std::size_t width = 0;   // dashes and colons
};

// Whether `row` is a delimiter row, with its cells in `cells`: cells of
// dashes with optional colons, apart by pipes, with optional pipes at both
// ends. A row without a pipe or a colon is a heading underline or a rule,
// never a table.
bool delimiter_cells(std::string_view row, std::vector<DelimiterCell>& cells) {
    cells.clear();
    std::size_t at = 0;
    const auto skip_spaces = [&] {
        while (at < row.size() && is_space(row[at])) ++at;
    };
    const auto skip_cell_spaces = [&] {
        while (at < row.size() && is_cell_space(row[at])) ++at;
    };
    bool marked = false;  // a pipe or a colon was seen
    skip_spaces();
    if (at < row.size() && row[at] == '|') {
        marked = true;
        ++at;
        skip_cell_spaces();
    }
    while (at < row.size()) {
        const std::size_t begin = at;
        if (row[at] == ':') {
            marked = true;
            ++at;
        }
        const std::size_t dashes = at;
        while (at < row.size() && row[at] == '-') ++at;
        if (at == dashes) return false;
        if (at < row.size() && row[at] == ':') {
            marked = true;
            ++at;
        }
        cells.push_back({dashes, at - begin});
        skip_cell_spaces();
        if (at == row.size()) break;
        if (row[at] != '|') return false;
        marked = true;
        ++at;
        skip_cell_spaces();
    }
    return !cells.empty() && marked;
}

// The cells of a heading row as GitHub's tables count them: apart by pipes
// that no backslash escapes (a pipe in a code span counts too), with
// optional pipes at both ends.
std::size_t heading_cells(std::string_view row) {
    std::size_t at = 0;
    if (at < row.size() && row[at] == '|') ++at;
    std::size_t cells = 0;
    while (at < row.size()) {
        std::size_t end = at;
        while (end < row.size() && row[end] != '|') end += row[end] == '\\' && end + 1 < row.size() ? 2 : 1;
        ++cells;
        if (end == row.size()) break;
        at = end + 1;
        while (at < row.size() && is_space(row[at])) ++at;
    }
    return cells;
}

bool atx_heading(std::string_view body) {
    const std::size_t marks = run_of(body, '#');
    return marks >= 1 && marks <= 6 && (marks == body.size() || is_space(body[marks]));
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool starts_with_tag(std::string_view body, std::string_view name) {
    if (body.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((body[i] | 0x20) != name[i]) return false;
    }
    const std::string_view rest = body.substr(name.size());
    return rest.empty() || is_space(rest[0]) || rest[0] == '>' || rest.starts_with("/>");
}

// Whether the line opens a block of raw HTML: CommonMark's seven kinds, the
// last one (a lone tag) taken as a line that holds one tag and nothing after.
bool html_start(std::string_view body) {
    static constexpr std::string_view kVerbatim[] = {"script", "pre", "style", "textarea"};
    static constexpr std::string_view kBlockTags[] = {
        "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col",
        "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
        "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr", "html",
        "iframe", "legend", "li", "link", "main", "menu", "menuitem", "nav", "noframes", "ol", "optgroup",
        "option", "p", "param", "section", "source", "summary", "table", "tbody", "td", "tfoot", "th", "thead",
        "title", "tr", "track", "ul"};
    if (body.size() < 2 || body[0] != '<') return false;
    if (body.starts_with("<!") || body.starts_with("<?")) return true;
    std::string_view tag = body.substr(1);
    for (std::string_view name : kVerbatim) {
        if (starts_with_tag(tag, name)) return true;
    }
    if (tag.starts_with('/')) tag.remove_prefix(1);
    for (std::string_view name : kBlockTags) {
        if (starts_with_tag(tag, name)) return true;
    }
    // A lone opening or closing tag: a name, then only attributes up to its
    // ">" and nothing after it.
    std::size_t name = 0;
    while (name < tag.size() && (ascii_letter(tag[name]) || (name > 0 && (tag[name] == '-' || (tag[name] >= '0' && tag[name] <= '9'))))) {
        ++name;
    }
    if (name == 0 || name == tag.size() || !(is_space(tag[name]) || tag[name] == '>' || tag[name] == '/')) return false;
    const std::size_t close = tag.find('>', name);
    return close != std::string_view::npos && only_spaces(tag.substr(close + 1));
}

std::size_t indent_width(std::string_view prefix) {
    std::size_t width = 0;
    for (char c : prefix) width += c == '\t' ? 4 - width % 4 : 1;
    return width;
}

class Rows {
public:
    explicit Rows(std::string_view text) : lines(text), text_(text) {}

    std::string_view body(std::size_t i) const {
        const Line line = lines[i];
        return text_.substr(line.body, line.end - line.body);
    }
    std::string_view prefix(std::size_t i) const {
        const Line line = lines[i];
        return text_.substr(line.start, line.body - line.start);
    }
    bool quoted(std::size_t i) const { return prefix(i).find('>') != std::string_view::npos; }
    // Quoted lines with the same markers, or lines outside quotes.
    bool same_container(std::size_t a, std::size_t b) const {
        return quoted(a) ? prefix(a) == prefix(b) : !quoted(b);
    }
    // Lines of one block: in the same container, and outside quotes
    // indented less than code is.
    bool same_level(std::size_t a, std::size_t b) const {
        if (!same_container(a, b)) return false;
        return quoted(a) || (indent_width(prefix(a)) < 4 && indent_width(prefix(b)) < 4);
    }

    // A line that only text can start, and neither code nor a list: a line
    // of a paragraph, or the first line of one.
    bool paragraph_text(std::size_t i) const {
        if (lines[i].blank || lines[i].code) return false;
        if (!quoted(i) && indent_width(prefix(i)) >= 4) return false;
        const std::string_view b = body(i);
        if (atx_heading(b) || html_start(b) || list_marker(b)) return false;
        // Rules and heading underlines.
        return b.find_first_not_of("-*_= \t") != std::string_view::npos;
    }

    // Whether line `i` is the first of a paragraph: nothing but a blank
    // line, a heading, a rule or the end of fenced code comes before it.
    bool starts_paragraph(std::size_t i) const {
        if (i == 0 || lines[i - 1].blank) return true;
        if (!same_container(i - 1, i)) return false;
        const std::string_view b = body(i - 1);
        return lines[i - 1].code || atx_heading(b) || b.find_first_not_of("-*_= \t") == std::string_view::npos;
    }

    // A line that may stand in a paragraph of plain lines: no code, and
    // nothing that opens a block of its own.
    bool plain_line(std::size_t i) const {
        const std::string_view b = body(i);
        return !lines[i].blank && !lines[i].code && !atx_heading(b) && !html_start(b) && !list_marker(b);
    }

    // The first line of a paragraph of plain lines, outside lists: a
    // paragraph that starts indented may lie in a list item.
    bool opens_plain_paragraph(std::size_t i) const {
        return starts_paragraph(i) && paragraph_text(i) && (quoted(i) || prefix(i).empty());
    }

    // What line `i`, below the table whose delimiter row is `delimiter`,
    // is to GitHub's tables and to the reader.
    enum class Below { Row, EndsTable, EndsTableForGithub };
    Below below_table(std::size_t i, std::size_t delimiter) const {
        if (same_level(i, delimiter)) {
            const std::string_view b = body(i);
            if (list_marker(b) || b.find_first_not_of("-*_ \t") == std::string_view::npos) return Below::EndsTable;
            // A heading, fenced code or raw HTML: rows to the reader.
            if (atx_heading(b) || lines[i].code || html_start(b)) return Below::EndsTableForGithub;
            return Below::Row;
        }
        if (quoted(i) || quoted(delimiter)) return Below::EndsTable;
        // Indented code, a row to the reader.
        return indent_width(prefix(i)) >= indent_width(prefix(delimiter)) + 4 ? Below::EndsTableForGithub : Below::Row;
    }

    // A blank line with the quote markers of line `i`.
    std::string blank_before(std::size_t i) const {
        std::string blank(prefix(i));
        while (!blank.empty() && is_space(blank.back())) blank.pop_back();
        return blank + "\n";
    }

    const Lines lines;

private:
    std::string_view text_;
};

// The text with pieces put into it, made as they come; they come in text
// order. A text that gets none is copied once at the end.
class Inserted {
public:
    explicit Inserted(std::string_view text) : text_(text) {}

    // `piece` before the character at `at`.
    void add(std::size_t at, std::string_view piece) {
        if (!started_) {
            out_.reserve(text_.size() + text_.size() / 4);
            started_ = true;
        }
        out_ += text_.substr(copied_, at - copied_);
        out_ += piece;
        copied_ = at;
    }

    std::string take() {
        if (!started_) return std::string(text_);
        out_ += text_.substr(copied_);
        return std::move(out_);
    }

private:
    std::string_view text_;
    std::string out_;
    std::size_t copied_ = 0;
    bool started_ = false;
};

}  // namespace

std::string prepare_tables(std::string_view markdown) {
    // Every table the reader takes has a pipe somewhere; a text longer than
    // the reader measures is shown as plain text anyway.
    if (markdown.find('|') == std::string_view::npos || markdown.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::string(markdown);
    }
    const Rows rows(markdown);
    const Lines& lines = rows.lines;
    // How many lines follow line `i` before the next blank one. Asked for
    // lines in text order, so the lines are walked once in all.
    std::size_t next_blank = 0;
    const auto run_after = [&](std::size_t i) {
        if (next_blank <= i) {
            next_blank = i + 1;
            while (next_blank < lines.size() && !lines[next_blank].blank) ++next_blank;
        }
        return next_blank - i - 1;
    };

    Inserted inserted(markdown);
    std::vector<bool> table_lines(lines.size(), false);
    // Whether each line lies in a paragraph of plain lines, outside lists
    // and tables, that one container holds. Filled in line order as the scan
    // needs it, when the tables above are known; a paragraph's lines below
    // its first may be indented as they like.
    std::vector<bool> plain_paragraph(lines.size(), false);
    std::size_t known = 0;
    // Whether the reader would take line `i` as more text of a paragraph
    // of plain lines above it.
    const auto continues_paragraph = [&](std::size_t i) {
        for (; known < i; ++known) {
            const std::size_t j = known;
            plain_paragraph[j] = rows.plain_line(j) && !table_lines[j] &&
                                 (rows.starts_paragraph(j) ? rows.opens_plain_paragraph(j)
                                                           : plain_paragraph[j - 1] && rows.same_container(j - 1, j));
        }
        return !rows.starts_paragraph(i) && plain_paragraph[i - 1] && rows.same_container(i - 1, i);
    };
    std::size_t cells = 0;
    std::vector<DelimiterCell> delimiters;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const std::size_t heading = i - 1;
        if (line.blank || lines[heading].blank || line.code || lines[heading].code) continue;
        if (!delimiter_cells(rows.body(i), delimiters)) continue;
        const std::size_t columns = delimiters.size();
        // The heading row, this row and every row up to the next blank line.
        const std::size_t table_cells = columns * (1 + run_after(i));
        if (columns > kMaxTableColumns || table_cells > kMaxTableCells - cells) {
            // A backslash before the row's first character makes its first
            // cell text, which no delimiter row may hold; in a paragraph the
            // escaped character shows as itself.
            inserted.add(line.body, "\\");
            continue;
        }
        cells += table_cells;
        if (!rows.paragraph_text(heading) || !rows.same_level(heading, i)) continue;
        const bool first = rows.starts_paragraph(heading);
        if (!first && !continues_paragraph(heading)) continue;
        if (heading_cells(rows.body(heading)) != columns) {
            // Not a table, though the reader would take one that starts a
            // paragraph for one.
            if (first) inserted.add(line.body, "\\");
            continue;
        }
        if (!first) inserted.add(lines[heading].start, rows.blank_before(heading));
        for (const DelimiterCell& cell : delimiters) {
            if (cell.width < kReaderCellWidth) {
                inserted.add(line.body + cell.dashes, std::string(kReaderCellWidth - cell.width, '-'));
            }
        }
        // The rows: none of them opens another table.
        table_lines[heading] = table_lines[i] = true;
        std::size_t row = i + 1;
        for (; row < lines.size() && !lines[row].blank; ++row) {
            const Rows::Below below = rows.below_table(row, i);
            if (below == Rows::Below::Row) {
                table_lines[row] = true;
                continue;
            }
            if (below == Rows::Below::EndsTableForGithub) {
                inserted.add(lines[row].start, rows.blank_before(row));
            }
            break;
        }
        i = row;
    }
    return inserted.take();
}

}  // namespace tolvarin::share
