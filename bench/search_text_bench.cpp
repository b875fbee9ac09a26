// What a search does with the text of a document it reads for the first
// time, on documents at the 4 MiB a search reads: the plain text, folded
// (what the cache keeps); the terms matched in it; and for a hit the plain
// text again and the snippet around the first match. The ordinary documents
// (a transcript and a summary) are the yardstick; then every shape that made
// the search's reading of Markdown slow (runs of "[" and "![" that open no
// link, links that never close, runs of the marks it drops), the Markdown
// shapes of the share tests, and a long phrase pasted from a transcript
// stuck on one sentence. The goal is every shape within a few times the
// ordinary transcript.
//
// The figures leave out reading the file, its UTF-8 check and the title.
// Each run is a child process of its own, forked after the inputs are made,
// that times itself (wall and processor time, one thread) and is stopped
// past the time limit: a reading that goes back over the line for each "["
// takes minutes on these. Medians of the rounds. Pin the process to one core
// (taskset) for steady figures. Fails nothing.
//
// Arguments, all optional: the document size in bytes, a part of the names
// of the inputs to run, the time limit in seconds.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/files/read_caps.h"
#include "cost.h"
#include "library/search/fold.h"
#include "library/search/hostile_search_text.h"
#include "library/search/plain_text.h"
#include "library/search/score.h"
#include "library/search/snippet.h"
#include "library/share/hostile_markdown.h"
#include "forked_run.h"
#include "paired_runs.h"

namespace {

using namespace tolvarin;
using bench::clock_seconds;

constexpr int kRounds = 3;
// Sentences in the pasted phrase: about 550 KB.
constexpr std::size_t kPastedSentences = 50'000;

// Seconds of each step, and of the whole in wall and processor time.
struct Steps {
    double plain = 0;
    double fold = 0;
    double match = 0;
    double snippet = 0;
    double wall = 0;
    double cpu = 0;
};

Steps search_text(const std::string& document, const std::vector<std::string>& terms) {
    Steps steps;
    const double wall = clock_seconds(CLOCK_MONOTONIC);
    const double cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
    double at = wall;
    const auto lap = [&at](double& step) {
        const double now = clock_seconds(CLOCK_MONOTONIC);
        step = now - at;
        at = now;
    };
    const std::string plain = search::plain_text(document);
    lap(steps.plain);
    const std::string folded = search::fold(plain);
    lap(steps.fold);
    const std::optional<search::Score> score = search::score_terms({.title = {}, .output = folded, .project = {}, .transcript = {}}, terms);
    lap(steps.match);
    const std::vector<search::SnippetPart> parts = search::snippet(search::plain_text(document), terms);
    lap(steps.snippet);
    steps.cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    steps.wall = clock_seconds(CLOCK_MONOTONIC) - wall;
    // Keeps the work from being dropped as unused.
    if ((score && score->score == 0) || parts.size() > document.size() + 1) std::abort();
    return steps;
}

struct Input {
    std::string name;
    std::string text;
    std::vector<std::string> terms;
    std::vector<Steps> runs;
    bool stopped = false;  // failed or past the limit once: not run again

    std::string figure(double Steps::*field, double limit) const { return bench::figure(runs, stopped, field, limit); }
    double cpu() const { return bench::median_of(runs, &Steps::cpu); }
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : atomic::kDocumentCap;
    const std::string only = argc > 2 ? argv[2] : "";
    const double limit = argc > 3 ? std::strtod(argv[3], nullptr) : 10.0;

    // A word of the ordinary documents, so that they are hits with a snippet.
    const std::vector<std::string> word = {"team"};
    std::vector<Input> inputs;
    const auto add = [&](std::string name, std::string text, std::vector<std::string> terms) {
        if (name.find(only) == std::string::npos) return;
        inputs.push_back(Input{std::move(name), std::move(text), std::move(terms), {}, false});
    };
    add("ordinary transcript", test::ordinary_transcript(size), word);
    add("ordinary summary", test::ordinary_summary(size), word);
    for (search::test::SearchTextShape& shape : search::test::search_text_shapes(size)) {
        add(shape.name, std::move(shape.text), word);
    }
    for (test::MarkdownShape& shape : test::markdown_shapes(size)) {
        if (!shape.ordinary) add("share: " + shape.name, std::move(shape.text), word);
    }
    const std::string pasted = search::fold(search::test::pasted_phrase(kPastedSentences, "bye"));
    add("ordinary transcript, a pasted phrase of 550 KB", test::ordinary_transcript(size), {pasted});
    add("transcript stuck on one sentence, a pasted phrase of 550 KB", search::test::stuck_transcript(size, "Bye."),
        {pasted});
    add("one letter repeated, a phrase of half the document", std::string(size, 'a'),
        {std::string(size / 2, 'a') + "b"});

    for (int round = 0; round < kRounds; ++round) {
        for (Input& input : inputs) {
            if (input.stopped) continue;
            if (const std::optional<Steps> steps = bench::run_forked([&input] { return search_text(input.text, input.terms); }, limit)) {
                input.runs.push_back(*steps);
            } else {
                input.stopped = true;
            }
        }
    }

    std::printf("a search's work on the text of a document read for the first time, at %zu bytes per input, one "
                "thread, median of %d rounds in child processes (goal: within a few times the ordinary transcript)\n",
                size, kRounds);
    std::printf("%-62s %9s %9s %9s %9s %9s %9s %7s\n", "", "plain ms", "fold ms", "match ms", "snip ms", "all ms",
                "all cpu", "/ordin");
    // Processor time: on a shared machine the wall clock counts the others' work.
    const double yardstick = !inputs.empty() && !inputs.front().stopped ? inputs.front().cpu() : 0;
    for (const Input& input : inputs) {
        char ratio[16] = "-";
        if (!input.stopped && yardstick > 0) std::snprintf(ratio, sizeof ratio, "%.2f", input.cpu() / yardstick);
        std::printf("%-62s %9s %9s %9s %9s %9s %9s %7s\n", input.name.c_str(),
                    input.figure(&Steps::plain, limit).c_str(), input.figure(&Steps::fold, limit).c_str(),
                    input.figure(&Steps::match, limit).c_str(), input.figure(&Steps::snippet, limit).c_str(),
                    input.figure(&Steps::wall, limit).c_str(), input.figure(&Steps::cpu, limit).c_str(), ratio);
    }
    std::printf("(\"all\": the four steps together; \"/ordin\": all against the ordinary transcript in processor time; "
                "\"> N\": stopped past the time limit of N ms)\n");
    return 0;
}
