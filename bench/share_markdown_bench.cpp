// The share text paths on hostile documents at the 4 MiB a shared document
// may hold, against an ordinary transcript of the same size as the yardstick:
// the screenshot-reference rewrite (retarget_shots) on one 4 MiB line of
// references that never close, and the Markdown rendering (render_markdown,
// which the share page and the formatted_html command use) of tables too wide
// or too long to render as tables. The goal is under one second for each.
// Times are medians of rounds that alternate between the inputs, in one
// process; they leave out making the input. A table past the bounds is
// rendered as text, so its row beside the same lines without a table shows
// what is left is the reader's own cost per line. Fails nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "library/share/markdown_render.h"
#include "library/share/shot_refs.h"
#include "library/share/table_limits.h"

namespace {

using namespace tolvarin;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kCap = 4 * 1024 * 1024;
constexpr int kRounds = 5;

// `piece` repeated up to the cap, cut at it.
std::string fill(std::string_view piece, std::string head = {}) {
    while (head.size() < kCap) head += piece;
    head.resize(kCap);
    return head;
}

std::string row(std::size_t cells, std::string_view cell) {
    std::string out;
    for (std::size_t i = 0; i < cells; ++i) {
        out += '|';
        out += cell;
    }
    return out + "|\n";
}

std::string transcript() {
    std::string t = "# Transcript\n\n";
    for (int i = 0; t.size() < kCap; ++i) {
        t += "**Speaker " + std::to_string(i % 3 + 1) +
             "** we talked about the release plan and the next steps for the team, and who takes which part.\n\n";
        if (i % 40 == 0) t += "![shot-" + std::to_string(i / 40) + "m00s.png](shot-" + std::to_string(i / 40) + "m00s.png)\n\n";
    }
    t.resize(kCap);
    return t;
}

struct Input {
    const char* name;
    std::string text;
    std::function<std::size_t(const std::string&)> run;  // answers the output size
    std::vector<double> ms;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const auto rewrite = [](const std::string& text) {
        return share::retarget_shots(text, [](std::string_view name) { return name != "shot-b.png"; }).size();
    };
    const auto render = [](const std::string& text) { return share::render_markdown(text, share::Omitted{}).size(); };

    const std::string wide_head = row(20'000, "h") + row(20'000, "-");
    const std::string bound_head = row(share::kMaxTableColumns, "h") + row(share::kMaxTableColumns, "-");
    std::vector<Input> inputs;
    inputs.push_back({"rewrite: ordinary transcript", transcript(), rewrite, {}});
    inputs.push_back({"rewrite: one line of \"![\"", fill("!["), rewrite, {}});
    inputs.push_back({"rewrite: one line of open targets", fill("![shot-a.png]("), rewrite, {}});
    inputs.push_back({"rewrite: one line of open <targets", fill("![shot-a.png](<"), rewrite, {}});
    inputs.push_back({"rewrite: one line of long names", fill("![shot-" + std::string(80, 'a') + ".png]("), rewrite, {}});
    inputs.push_back({"render: ordinary transcript", transcript(), render, {}});
    inputs.push_back({"render: table 20,000 columns wide", fill(row(20'000, "c"), wide_head), render, {}});
    inputs.push_back({"render: 100 columns, rows to the cap", fill(row(share::kMaxTableColumns, "c"), bound_head), render,
                      {}});
    inputs.push_back({"render: 10 columns, 1-cell rows", fill("x\n", row(10, "h") + row(10, "-")), render, {}});
    // The same lines without the table's head: what the Markdown reader
    // spends on two million lines of any kind.
    inputs.push_back({"render: 1-character lines, no table", fill("x\n"), render, {}});
    inputs.push_back({"render: tables of 100 x 40 cells", fill(bound_head + [] {
                          std::string rows;
                          for (int i = 0; i < 40; ++i) rows += row(share::kMaxTableColumns, "c");
                          return rows + "\n";
                      }()),
                      render, {}});

    std::vector<std::size_t> sizes(inputs.size());
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const auto start = Clock::now();
            sizes[i] = inputs[i].run(inputs[i].text);
            inputs[i].ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }

    std::printf("Share text at %zu bytes per input, median of %d rounds (goal: under 1000 ms each)\n", kCap, kRounds);
    std::printf("%-42s %10s %14s\n", "", "wall ms", "output bytes");
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::printf("%-42s %10.1f %14zu\n", inputs[i].name, median(inputs[i].ms), sizes[i]);
    }
    return 0;
}
