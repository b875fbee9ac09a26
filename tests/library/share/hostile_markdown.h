/*
 * Builds Markdown texts of an exact byte size for tests and timing. markdown_shapes() gives the
 * whole set: two ordinary documents, then the slow shapes, then those of misread_shapes(), which
 * can also be had alone. Nearly all are made by fill_to(), which repeats a piece and cuts at the
 * size, so a text may end in the middle of a construct or character. Nothing is random: the same
 * size gives the same texts.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Markdown documents of a given size in the shapes that make Markdown
// readers slow (runs of brackets, delimiters, openers that never close,
// deep nesting, wide and many tables, raw HTML, references, NUL bytes), and
// ordinary ones of the same size as the yardstick. Shared by the share
// rendering tests and its benchmark.
namespace tolvarin::test {

struct MarkdownShape {
    // Also used to pick shapes: a render test takes those with "[", "reference" or "table" in
    // their name, so a new name can change what it covers.
    std::string name;
    std::string text;
    // Tests expect the page of an ordinary shape to be more than half as long as its text; other
    // shapes may shrink further.
    bool ordinary = false;
};

// `piece` repeated after `head` up to `size` bytes, cut there.
inline std::string fill_to(std::size_t size, std::string_view piece, std::string head = {}) {
    while (head.size() < size) head += piece;
    // Cuts a head longer than `size` as well, so a small size may leave no `piece` at all. `piece`
    // must not be empty, or the loop above would not end.
    head.resize(size);
    return head;
}

// `piece`, `times` over.
inline std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Two cells of "h" give "|h|h|\n"; a row of one-character cells takes 2 * cells + 2 bytes.
inline std::string table_row(std::size_t cells, std::string_view cell) {
    std::string out;
    for (std::size_t i = 0; i < cells; ++i) {
        out += '|';
        out += cell;
    }
    return out + "|\n";
}

inline std::string ordinary_transcript(std::size_t size) {
    std::string t = "# Transcript\n\n";
    for (int i = 0; t.size() < size; ++i) {
        // `i` counts seconds: 75 gives "1:15" and speaker 1.
        t += "**[" + std::to_string(i / 60) + ":" + std::to_string(i % 60 / 10) + std::to_string(i % 10) +
             "] Speaker " + std::to_string(i % 3 + 1) +
             ":** we talked about the release plan & the next steps for the team, and who takes which part.\n\n";
        // Numbered by image, not by the time in the text: i = 80 is labelled 1:20 but adds
        // shot-2m00s.png.
        if (i % 40 == 0) t += "![shot-" + std::to_string(i / 40) + "m00s.png](shot-" + std::to_string(i / 40) + "m00s.png)\n\n";
    }
    t.resize(size);
    return t;
}

inline std::string ordinary_summary(std::size_t size) {
    std::string t;
    for (int i = 0; t.size() < size; ++i) {
        const std::string n = std::to_string(i);
        t += "## Topic " + n + "\n\nThe team *agreed* on **item " + n +
             "**; latency is below 200 ms (p95) and `retry_ms` stays at 250. See [the notes](https://example.com/notes/" +
             n + ") or write to <team@example.com>.\n\n- first point\n  - a detail\n- second point\n\n1. decide\n2. ship\n\n"
             "- [ ] open task\n- [x] done task\n\n| Metric | Before | After |\n|:--|--:|:-:|\n| p95 | 410 ms | 340 ms |\n\n"
             "> A quote from the call.\n\n```text\nsome code\n```\n\n---\n\n";
    }
    t.resize(size);
    return t;
}

// A table of 100 columns whose rows after the delimiter row have one cell,
// with `blank` between the delimiter row's cells and `end` ending its lines.
inline std::string table_of_one_cell_rows(std::size_t size, std::string_view blank, std::string_view end) {
    std::string head;
    for (int i = 0; i < 100; ++i) head += "|h";
    head += "|";
    head += end;
    // Each += returns `head`, so the pieces are appended from left to right: "|", blank, "---",
    // blank. The row needs as many cells as the header, or no table opens.
    for (int i = 0; i < 100; ++i) (((head += "|") += blank) += "---") += blank;
    head += "|";
    head += end;
    // Each row of "x" and a one-byte line end asks for 100 cells. With a one-byte blank the two
    // head rows take 202 + 602 = 804 bytes, so a smaller size has no such row.
    return fill_to(size, std::string("x") + std::string(end), std::move(head));
}

// Documents that the passes before the reader once read otherwise than the
// reader does: line ends of CR alone, blanks that only the reader takes for
// blanks, reference labels it matches by folding, definitions whose titles
// or targets never close.
inline std::vector<MarkdownShape> misread_shapes(std::size_t size) {
    std::vector<MarkdownShape> shapes;
    const auto add = [&](std::string name, std::string text) { shapes.push_back({std::move(name), std::move(text)}); };
    add("lines of \"[a]: b (\"", fill_to(size, "[a]: b (\n"));
    add("lines of \"[a]: <b\"", fill_to(size, "[a]: <b\n"));
    add("table 100 columns, VT in its delimiter row, 1-cell rows", table_of_one_cell_rows(size, "\v", "\n"));
    add("table 100 columns, FF in its delimiter row, 1-cell rows", table_of_one_cell_rows(size, "\f", "\n"));
    add("table 100 columns, CR line ends, 1-cell rows", table_of_one_cell_rows(size, "", "\r"));
    // 10,014 bytes, so a use of 5 bytes can ask for about 2,000 times its own length in the page.
    const std::string target = "https://e.com/" + std::string(10'000, 'x');
    // Case folding turns U+1E9E into "ss", so the uses match a label that shares no letter with
    // them byte for byte.
    add("a reference labelled \"\u1E9E\" with a 10 KB target, used as \"[ss]\"",
        fill_to(size, "[ss] ", "[\u1E9E]: " + target + "\n\n"));
    add("a reference labelled with a no-break space and a 10 KB target, used to the end",
        fill_to(size, "[a\u00A0b] ", "[a\u00A0b]: " + target + "\n\n"));
    add("a reference labelled with a VT and a 10 KB target, used to the end",
        fill_to(size, "[a\vb] ", "[a\vb]: " + target + "\n\n"));
    add("a reference labelled with an FF and a 10 KB target, used to the end",
        fill_to(size, "[a\fb] ", "[a\fb]: " + target + "\n\n"));
    // Markdown allows a line end between the colon and the target, so the label's own line does
    // not show how long the target is.
    add("a reference with its 10 KB target on the next line, used to the end",
        fill_to(size, "[a] ", "[a]:\n" + target + "\n\n"));
    add("\"[a]\" on every line of one paragraph, CR line ends", fill_to(size, "[a]\r"));
    // Seen as ending lines at LF only, this is one line of text that starts with "x"; with CR as a
    // line end, the second line opens a quote with every ">".
    add("\"x\", a CR, then quotes nested on one line", fill_to(size, ">", "x\r"));
    add("\"x\", a CR, then list items nested on one line", fill_to(size, "+ ", "x\r"));
    return shapes;
}

inline std::vector<MarkdownShape> markdown_shapes(std::size_t size) {
    std::vector<MarkdownShape> shapes;
    const auto add = [&](std::string name, std::string text) { shapes.push_back({std::move(name), std::move(text)}); };
    // Pushed directly because `add` leaves `ordinary` false.
    shapes.push_back({"ordinary transcript", ordinary_transcript(size), true});
    shapes.push_back({"ordinary summary", ordinary_summary(size), true});
    add("\"![[]()\" repeated", fill_to(size, "![[]()"));
    add("\"a_ \" repeated", fill_to(size, "a_ "));
    add("\"a]\" repeated", fill_to(size, "a]"));
    add("\"*a\" repeated", fill_to(size, "*a"));
    add("\"**a \" repeated", fill_to(size, "**a "));
    add("\"*\" only", fill_to(size, "*"));
    add("\"_\" only", fill_to(size, "_"));
    add("\"~~a \" repeated", fill_to(size, "~~a "));
    add("\"[\" only", fill_to(size, "["));
    add("\"![\" repeated", fill_to(size, "!["));
    add("\"[a](\" repeated", fill_to(size, "[a]("));
    // The second half takes the odd byte: size 5 gives two "[" and three "]".
    add("brackets nested, then closed", std::string(size / 2, '[') + std::string(size - size / 2, ']'));
    {
        std::string runs;
        // A code span closes only at a run of the same length, and before the cut no two runs are
        // equally long, so each one sends a search through the rest.
        for (std::size_t k = 1; runs.size() < size; ++k) runs += std::string(k, '`') + "a";
        runs.resize(size);
        add("backtick runs of growing length", std::move(runs));
    }
    add("quotes nested on one line", fill_to(size, ">"));
    add("list items nested on one line", fill_to(size, "+ "));
    add("quotes 100 deep on every line", fill_to(size, std::string(100, '>') + "x\n\n"));
    add("list items 100 deep on every line", fill_to(size, repeated("+ ", 100) + "x\n\n"));
    {
        std::string lines;
        // Each line is indented two columns more and so nests in the item above. d lines take d *
        // d + 3 * d bytes: 256 KiB gets to a depth of about 510, and the restart at 2000 needs
        // some 4 MB.
        for (std::size_t depth = 0; lines.size() < size; depth = (depth + 1) % 2000) {
            lines += std::string(2 * depth, ' ') + "- x\n";
        }
        lines.resize(size);
        add("list items nested by indentation", std::move(lines));
    }
    {
        std::string defs;
        for (int i = 0; defs.size() < size / 2; ++i) defs += "[r" + std::to_string(i) + "]: https://e.com/" + std::to_string(i) + "\n";
        defs += "\n";
        // Uses are shorter than definitions, so their numbers run past the last one defined, and
        // those stay text.
        for (int i = 0; defs.size() < size; ++i) defs += "[r" + std::to_string(i) + "] ";
        defs.resize(size);
        add("link references, defined and used", std::move(defs));
    }
    // A definition's target and title are written at every use of its
    // label.
    const auto reference_used = [&](std::string definition) {
        definition += "\n\n";
        return fill_to(size, "[a] ", std::move(definition));
    };
    add("a reference with a 100 KB target, used to the end",
        reference_used("[a]: https://e.com/" + std::string(100'000, 'x')));
    // Target and number of uses both grow with the size: 1 MiB holds about 131,000 uses of a 512
    // KiB target, some 64 GiB if each were written out.
    add("a reference with a target of half the document, used to the end",
        reference_used("[a]: https://e.com/" + std::string(size / 2, 'x')));
    add("a reference with a title of half the document, used to the end",
        reference_used("[a]: https://e.com/ \"" + std::string(size / 2, 'x') + "\""));
    {
        std::string defs;
        for (int i = 0; defs.size() < size / 2; ++i) {
            // Labels start again after 100, with the same target, so it does not matter which
            // definition of a label counts.
            defs += "[r" + std::to_string(i % 100) + "]: https://e.com/" + std::string(1000, 'x') + "\n";
        }
        defs += "\n";
        // The capital R makes each use match by folding case, not byte for byte.
        for (int i = 0; defs.size() < size; ++i) defs += "[R" + std::to_string(i % 100) + "] ";
        defs.resize(size);
        add("100 references with 1 KB targets, used to the end", std::move(defs));
    }
    add("a reference whose label spans lines, used to the end",
        fill_to(size, "[a\nb] ", "[a\nb]: https://e.com/" + std::string(size / 4, 'x') + "\n\n"));
    // The reader walks a paragraph's lines from its first one for every
    // pair of brackets.
    add("\"[a]\" on every line of one paragraph", fill_to(size, "[a]\n"));
    // Below 49,000 bytes the head itself is cut and only "[" is left.
    add("49,000 \"[\", then lines of \"a](\"", fill_to(size, "a](\n", std::string(49'000, '[')));
    add("49,000 \"[\", then lines of \"a]\"", fill_to(size, "a]\n", std::string(49'000, '[')));
    add("lines of \"[a\", then \"]\"", fill_to(size / 2, "[a\n") + std::string(size - size / 2, ']'));
    add("half short lines, then \"[a]\"", fill_to(size, "[a]", fill_to(size / 2, "a\n")));
    {
        // At most a third of the document, so that a small size stays small
        // (a size below the run's own would wrap the lines' share around).
        const std::size_t links = std::min<std::size_t>(20'000, size / 3);
        add("short lines, then 20,000 \"[a]\"", fill_to(size - 3 * links, "a\n") + repeated("[a]", links));
    }
    add("quoted lines of \"[a]\"", fill_to(size, "> [a]\n"));
    // The two spaces keep each line inside the item that "- x" opens.
    add("lines of \"[a]\" in a list item", fill_to(size, "  [a]\n", "- x\n"));
    // The two head rows alone take 2 * 40,002 bytes, so only sizes above 80,004 hold any body row.
    add("table 20,000 columns wide", fill_to(size, table_row(20'000, "c"), table_row(20'000, "h") + table_row(20'000, "-")));
    add("table 100 columns, rows to the end", fill_to(size, table_row(100, "c"), table_row(100, "h") + table_row(100, "-")));
    add("table 10 columns, 1-cell rows", fill_to(size, "x\n", table_row(10, "h") + table_row(10, "-")));
    add("many small tables", fill_to(size, "|a|b|\n|-|-|\n|1|2|\n\n"));
    // The header has three cells and the delimiter row two, so no table opens and the paragraph
    // goes on.
    add("rows that open no table, in one paragraph", fill_to(size, "a|b|c\n-|-\n"));
    add("\"<a \" repeated", fill_to(size, "<a "));
    add("\"<div>\" lines", fill_to(size, "<div>\n"));
    add("\"<!-- \" repeated", fill_to(size, "<!-- "));
    add("\"<a href='x \" repeated", fill_to(size, "<a href='x "));
    add("\"&amp;\" repeated", fill_to(size, "&amp;"));
    add("\"&#12345;\" repeated", fill_to(size, "&#12345;"));
    add("\"&abcdefgh \" repeated", fill_to(size, "&abcdefgh "));
    add("NUL bytes", std::string(size, '\0'));
    // The length is given because a view made from the bare literal would end at the NUL.
    add("\"a\\0b \" repeated", fill_to(size, std::string_view("a\0b ", 4)));
    for (MarkdownShape& shape : misread_shapes(size)) shapes.push_back(std::move(shape));
    return shapes;
}

}  // namespace tolvarin::test
