#include "library/share/shot_refs.h"

#include <algorithm>
#include <vector>

#include "core/text/unicode.h"
#include "library/share/text_lines.h"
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

bool is_blank(std::string_view content) { return text::trim_white_space(content).empty(); }

std::string close_gaps(std::string_view text) {
    std::string out;
    bool previous_blank = false;
    for (const TextLine& line : split_lines(text)) {
        const bool blank = is_blank(line.content);
        if (blank && previous_blank) continue;
        previous_blank = blank;
        out += line.content;
        out += line.ending;
    }
    return out;
}

}  // namespace

std::string retarget_shots(std::string_view markdown, const KeepShot& keep) {
    std::string out;
    out.reserve(markdown.size());
    bool removed = false;
    for (const TextLine& line : split_lines(markdown)) {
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
        std::string rewritten = rewrite_inline(line.content, keep, lost);
        if (lost) {
            removed = true;
            if (is_blank(rewritten)) continue;
        }
        out += rewritten;
        out += line.ending;
    }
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
