// The share text paths on hostile documents at the 4 MiB a shared document
// may hold, beside ordinary ones of the same size as the yardstick: the
// screenshot-reference rewrite (retarget_shots) on one 4 MiB line of
// references that never close, and the Markdown rendering (render_markdown,
// which the share page, the packages, the mail draft and the formatted_html
// command use) of every shape that makes Markdown readers slow: runs of
// brackets and delimiters, openers that never close, deep nesting, wide,
// long and many tables, raw HTML, references and NUL bytes. The goal is
// under one second for each. Times are medians of rounds that alternate
// between the inputs, in one process; they leave out making the input.
// Fails nothing.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "library/share/hostile_markdown.h"
#include "library/share/markdown_render.h"
#include "library/share/shot_refs.h"
#include "paired_runs.h"

namespace {

using namespace tolvarin;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kCap = 4 * 1024 * 1024;
constexpr int kRounds = 5;

struct Input {
    std::string name;
    std::string text;
    std::function<std::size_t(const std::string&)> run;  // answers the output size
    std::vector<double> ms;
    std::size_t output = 0;
};

}  // namespace

int main() {
    const auto rewrite = [](const std::string& text) {
        return share::retarget_shots(text, [](std::string_view name) { return name != "shot-b.png"; }).size();
    };
    const auto render = [](const std::string& text) { return share::render_markdown(text, share::Omitted{}).size(); };

    std::vector<Input> inputs;
    const auto add = [&](std::string name, std::string text, const auto& run) {
        inputs.push_back(Input{std::move(name), std::move(text), run, {}, 0});
    };
    add("rewrite: ordinary transcript", test::ordinary_transcript(kCap), rewrite);
    add("rewrite: one line of \"![\"", test::fill_to(kCap, "!["), rewrite);
    add("rewrite: one line of open targets", test::fill_to(kCap, "![shot-a.png]("), rewrite);
    add("rewrite: one line of open <targets", test::fill_to(kCap, "![shot-a.png](<"), rewrite);
    add("rewrite: one line of long names", test::fill_to(kCap, "![shot-" + std::string(80, 'a') + ".png]("), rewrite);
    for (test::MarkdownShape& shape : test::markdown_shapes(kCap)) add("render: " + shape.name, std::move(shape.text), render);

    for (int round = 0; round < kRounds; ++round) {
        for (Input& input : inputs) {
            const auto start = Clock::now();
            input.output = input.run(input.text);
            input.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }

    std::printf("Share text at %zu bytes per input, median of %d rounds (goal: under 1000 ms each)\n", kCap, kRounds);
    std::printf("%-50s %10s %14s\n", "", "wall ms", "output bytes");
    for (const Input& input : inputs) {
        std::printf("%-50s %10.1f %14zu\n", input.name.c_str(), bench::median(input.ms), input.output);
    }
    return 0;
}
