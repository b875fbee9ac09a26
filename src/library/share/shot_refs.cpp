#include "library/share/shot_refs.h"

#include <algorithm>
#include <vector>

#include "core/text/unicode.h"
#include "recording/screenshots/shot_names.h"

namespace tolvarin::share {
namespace {

std::string name_form(std::string_view name) {
    std::string out = "![";
    out += name;
    out += "](";
    out += name;
    out += ')';
    return out;
}

// Where the next `mark` at or after a position lies, for positions that only
// grow: a search is repeated only once the answer is behind the position, so
// a line is searched through once whatever it holds.
class NextMark {
public:
    explicit NextMark(std::string_view mark) : mark_(mark) {}

    std::size_t from(std::string_view content, std::size_t at) {
        if (!searched_ || (found_ != std::string_view::npos && found_ < at)) {
            found_ = content.find(mark_, at);
            searched_ = true;
        }
        return found_;
    }

private:
    std::string_view mark_;
    bool searched_ = false;
    std::size_t found_ = std::string_view::npos;
};

// Rewrites the image references of one line; `lost` tells whether one was
// removed. The scan moves only forward: a name is at most a screenshot
// name's length, so its "](" is looked for only that far, and the ends of
// the targets are found once for the whole line.
std::string rewrite_inline(std::string_view content, const KeepShot& keep, bool& lost) {
    std::string out;
    NextMark paren(")");
    NextMark angled_end(">)");
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = content.find("![", pos);
        if (open == std::string_view::npos) {
            out += content.substr(pos);
            return out;
        }
        out += content.substr(pos, open - pos);
        const std::size_t name_start = open + 2;
        const std::size_t close =
            content.substr(0, std::min(content.size(), name_start + screenshots::kMaxNameBytes + 2)).find("](", name_start);
        const auto literal = [&] {
            out += "![";
            pos = name_start;
        };
        if (close == std::string_view::npos) {
            literal();
            continue;
        }
        const std::string_view name = content.substr(name_start, close - name_start);
        if (!screenshots::valid_name(name)) {
            literal();
            continue;
        }
        const std::size_t target = close + 2;
        const bool angled = target < content.size() && content[target] == '<';
        const std::size_t end_mark = (angled ? angled_end : paren).from(content, target);
        if (end_mark == std::string_view::npos) {
            literal();
            continue;
        }
        if (keep(name)) {
            out += name_form(name);
        } else {
            lost = true;
        }
        pos = end_mark + (angled ? 2 : 1);
    }
}

// Whether a line's content is nothing but white space. Most lines hold an
// ASCII character that is none, which settles it without decoding the line.
bool is_blank(std::string_view content) {
    for (const char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return text::trim_white_space(content).empty();
        if (byte != ' ' && (byte < '\t' || byte > '\r')) return false;
    }
    return true;
}

// One line: cut after its line feed, its content without the run of CR and
// LF that ends it.
struct Line {
    std::string_view whole;
    std::string_view content;
    std::string_view ending;
};

Line line_at(std::string_view text, std::size_t start) {
    const std::size_t lf = text.find('\n', start);
    const std::string_view whole = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf + 1 - start);
    std::size_t content_end = whole.size();
    while (content_end > 0 && (whole[content_end - 1] == '\n' || whole[content_end - 1] == '\r')) --content_end;
    return {whole, whole.substr(0, content_end), whole.substr(content_end)};
}

std::string close_gaps(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool previous_blank = false;
    for (std::size_t start = 0; start < text.size();) {
        const Line line = line_at(text, start);
        start += line.whole.size();
        const bool blank = is_blank(line.content);
        if (blank && previous_blank) continue;
        previous_blank = blank;
        out += line.whole;
    }
    return out;
}

}  // namespace

std::string retarget_shots(std::string_view markdown, const KeepShot& keep) {
    std::string out;
    out.reserve(markdown.size());
    bool removed = false;
    // Every reference holds a screenshot's name, so only the lines that hold
    // its first characters are looked at; the lines between are copied whole.
    std::size_t copied = 0;
    for (std::size_t mark = markdown.find(screenshots::kNamePrefix); mark != std::string_view::npos;
         mark = markdown.find(screenshots::kNamePrefix, copied)) {
        const std::size_t lf = markdown.rfind('\n', mark);
        const std::size_t start = lf == std::string_view::npos ? 0 : lf + 1;
        out += markdown.substr(copied, start - copied);
        const Line line = line_at(markdown, start);
        copied = start + line.whole.size();
        const std::string_view trimmed = text::trim_white_space(line.content);
        if (screenshots::valid_name(trimmed)) {
            if (keep(trimmed)) {
                out += name_form(trimmed);
                out += line.ending;
            } else {
                removed = true;
            }
            continue;
        }
        bool lost = false;
        const std::string rewritten = rewrite_inline(line.content, keep, lost);
        if (lost) {
            removed = true;
            if (is_blank(rewritten)) continue;
        }
        out += rewritten;
        out += line.ending;
    }
    out += markdown.substr(copied);
    return removed ? close_gaps(out) : out;
}

std::set<std::string> linked_shots(std::string_view markdown) {
    std::set<std::string> names;
    (void)retarget_shots(markdown, [&](std::string_view name) {
        names.emplace(name);
        return true;
    });
    return names;
}

}  // namespace tolvarin::share
