// Choosing the best of three answers of the transcription service
// (best_of::select, by how well their words agree) on answers of the length
// two minutes of speech give, and on answers far longer, as a service stuck
// repeating itself or sending garbage gives, up to the 32 MiB the HTTP client
// takes. Beside it, on the same answers, the choice by the full word edit
// distance, which sets every word of an answer against every word of each
// other one (each pair both ways, as that choice did).
//
// Both sides split the answers into lower-cased words and choose; on
// answers of megabytes the splitting is most of our side's time. The figures
// leave out receiving and reading the answers. Each run is a child
// process of its own, forked after the answers are made, that times itself
// (wall and processor time, one thread) and is stopped past the time limit;
// the full distance is not started where it would take days. Medians of the
// rounds, the side that runs first swapped every round. Pin the process to
// one core (taskset) for steady figures. Fails nothing.
//
// Arguments, all optional: a part of the names of the inputs to run, the
// time limit in seconds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cost.h"
#include "forked_run.h"
#include "paired_runs.h"
#include "pipeline/openai/best_of.h"

namespace {

using namespace tolvarin;
using pipeline::best_of::Candidate;

constexpr int kRounds = 3;
constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;
// Past this the full distance is not started: on 512 KiB it takes minutes,
// on 32 MiB days.
constexpr std::size_t kFullDistanceUpTo = 1 * kMiB;

// Levenshtein distance over whole words, with two rows: every cell of the
// lengths' product.
std::size_t full_word_distance(std::span<const std::string> a, std::span<const std::string> b) {
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitute});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// The choice by the full distance, for answers without log-probabilities,
// none of them blank.
std::size_t full_distance_choice(const std::vector<Candidate>& candidates) {
    std::vector<std::vector<std::string>> word_lists;
    for (const Candidate& c : candidates) word_lists.push_back(pipeline::best_of::words(c.text));
    std::vector<double> scores(candidates.size(), 0.0);
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        for (std::size_t other = 0; other < candidates.size(); ++other) {
            if (other == k) continue;
            const std::size_t longest = std::max(word_lists[k].size(), word_lists[other].size());
            if (longest == 0) {
                scores[k] += 1.0;
                continue;
            }
            const std::size_t distance = full_word_distance(word_lists[k], word_lists[other]);
            scores[k] += 1.0 - static_cast<double>(distance) / static_cast<double>(longest);
        }
    }
    std::size_t best = 0;
    for (std::size_t k = 1; k < scores.size(); ++k) {
        if (scores[k] > scores[best]) best = k;
    }
    return best;
}

struct Run {
    double wall = 0;
    double cpu = 0;
    std::size_t chosen = 0;
};

// The cost of one choice, over `times` choices: a short answer's choice is
// too quick to time alone beside the child's first steps.
template <class Choose>
Run timed(int times, Choose&& choose) {
    const bench::CostMeter meter;
    std::size_t chosen = 0;
    for (int i = 0; i < times; ++i) chosen = choose();
    const bench::Cost cost = meter.elapsed();
    return Run{cost.wall / times, cost.cpu / times, chosen};
}

// Sentences of a meeting, cycled with a running number so that the words do
// not repeat in a short period.
std::string speech(std::size_t size) {
    static const char* const kSentences[] = {
        "So the plan for this week is to finish the release notes and send them to the team.",
        "We talked about the new build and who takes which part of the testing.",
        "The numbers from last month look better than we expected, about twelve percent up.",
        "Latency is down to two hundred milliseconds for most of the calls, item",
        "I think we should ask the design people before we change the settings page again.",
        "Let us meet again on Thursday and go through the open questions one by one.",
    };
    std::string out;
    for (std::size_t i = 0; out.size() < size; ++i) {
        out += kSentences[i % std::size(kSentences)];
        if (i % std::size(kSentences) == 3) {
            out += ' ';
            out += std::to_string(i);
            out += '.';
        }
        out += ' ';
    }
    out.resize(size);
    return out;
}

// "a b c ... z a b ...": as many words as `size` bytes hold.
std::string one_letter_words(std::size_t size) {
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; out.size() + 2 <= size; ++i) {
        out += static_cast<char>('a' + i % 26);
        out += ' ';
    }
    return out;
}

// The text with its words that `drop` picks left out and those that
// `replace` picks replaced by "another": what a second and a third hearing
// of the same audio give.
template <class Drop, class Replace>
std::string varied(const std::string& text, Drop&& drop, Replace&& replace) {
    std::string out;
    std::size_t word = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (!drop(word)) {
            out += replace(word) ? std::string("another") : text.substr(at, end - at);
            out += ' ';
        }
        ++word;
        at = end + 1;
    }
    return out;
}

struct Input {
    std::string name;
    std::vector<Candidate> candidates;
    bool full_distance = false;  // whether the full distance is run
    int times = 1;               // choices timed together
    std::vector<Run> ours;
    std::vector<Run> full;
    bool ours_stopped = false;
    bool full_stopped = false;
};

// Three answers from one text: the text; one word in `every` missing; one
// word in `every` (elsewhere) replaced.
std::vector<Candidate> three_answers(const std::string& text, std::size_t every) {
    const auto none = [](std::size_t) { return false; };
    return {
        {text, std::nullopt},
        {varied(text, [every](std::size_t w) { return w % every == every / 2; }, none), std::nullopt},
        {varied(text, none, [every](std::size_t w) { return w % every == every / 3; }), std::nullopt},
    };
}

std::string figure(const std::vector<Run>& runs, bool stopped, bool run, double Run::*field, double limit) {
    if (!run) return "not run";
    return bench::figure(runs, stopped, field, limit);
}

std::string chosen(const std::vector<Run>& runs) { return runs.empty() ? "-" : std::to_string(runs.front().chosen); }

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const double limit = argc > 2 ? std::strtod(argv[2], nullptr) : 60.0;
    // ICU loads its case tables at the first lower-casing; the children
    // forked later find them loaded, as a running program does.
    pipeline::best_of::words("Warm");

    std::vector<Input> inputs;
    const auto add = [&](std::string name, auto&& make_candidates) {
        if (name.find(only) == std::string::npos) return;
        std::vector<Candidate> candidates = make_candidates();
        std::size_t largest = 0;
        for (const Candidate& c : candidates) largest = std::max(largest, c.text.size());
        const bool full_distance = largest <= kFullDistanceUpTo;
        const int times = static_cast<int>(std::max<std::size_t>(1, 64 * kKiB / largest));
        inputs.push_back(Input{std::move(name), std::move(candidates), full_distance, times, {}, {}, false, false});
    };
    // Two minutes of speech: about 330 words.
    add("speech of two minutes (2 KiB), a word off in 100", [] { return three_answers(speech(2 * kKiB), 100); });
    for (const std::size_t size : {64 * kKiB, 512 * kKiB, 32 * kMiB}) {
        add("speech repeated to " + std::to_string(size / kKiB) + " KiB, a word off in 500",
            [size] { return three_answers(speech(size), 500); });
    }
    for (const std::size_t size : {64 * kKiB, 512 * kKiB, 32 * kMiB}) {
        add("one-letter words, " + std::to_string(size / kKiB) + " KiB, a word off in 500",
            [size] { return three_answers(one_letter_words(size), 500); });
    }

    for (int round = 0; round < kRounds; ++round) {
        for (Input& input : inputs) {
            const auto ours = [&] {
                if (input.ours_stopped) return;
                const auto choose = [&] { return *pipeline::best_of::select(input.candidates); };
                const auto run = bench::run_forked([&] { return timed(input.times, choose); }, limit);
                if (run) {
                    input.ours.push_back(*run);
                } else {
                    input.ours_stopped = true;
                }
            };
            const auto full = [&] {
                if (!input.full_distance || input.full_stopped) return;
                const auto choose = [&] { return full_distance_choice(input.candidates); };
                const auto run = bench::run_forked([&] { return timed(input.times, choose); }, limit);
                if (run) {
                    input.full.push_back(*run);
                } else {
                    input.full_stopped = true;
                }
            };
            if (round % 2 == 0) {
                ours();
                full();
            } else {
                full();
                ours();
            }
        }
    }

    std::printf("choosing the best of three answers, one thread, median of %d rounds in child processes\n", kRounds);
    std::printf("%-52s %10s %10s %6s | %10s %10s %6s\n", "", "ours ms", "ours cpu", "chose", "full ms", "full cpu",
                "chose");
    for (const Input& input : inputs) {
        std::printf("%-52s %10s %10s %6s | %10s %10s %6s\n", input.name.c_str(),
                    figure(input.ours, input.ours_stopped, true, &Run::wall, limit).c_str(),
                    figure(input.ours, input.ours_stopped, true, &Run::cpu, limit).c_str(), chosen(input.ours).c_str(),
                    figure(input.full, input.full_stopped, input.full_distance, &Run::wall, limit).c_str(),
                    figure(input.full, input.full_stopped, input.full_distance, &Run::cpu, limit).c_str(),
                    chosen(input.full).c_str());
    }
    std::printf("(\"full\": every word set against every other word of each other answer; \"> N\": stopped past the "
                "time limit of N ms; \"not run\": days of work at this size; \"chose\": the index chosen)\n");
    return 0;
}
