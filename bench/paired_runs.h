#pragma once

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "cost.h"

// Paired runs for a benchmark that compares our path with a reference on the
// same input: each round runs both, the order swapped every round, so that
// warm caches, frequency changes and other builds on the machine fall on
// both sides alike. The medians of the rounds, never a best single run.
namespace tolvarin::bench {

struct Paired {
    double ours = 0;    // median seconds
    double theirs = 0;  // median seconds
    int rounds = 0;
    double ratio() const { return theirs > 0 ? ours / theirs : 0; }
};

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// `ours` and `theirs` answer the seconds of one run, or nothing when it
// failed; a failed run ends the measurement.
template <class Ours, class Theirs>
std::optional<Paired> run_paired(int rounds, Ours&& ours, Theirs&& theirs) {
    std::vector<double> a, b;
    for (int round = 0; round < rounds; ++round) {
        std::optional<double> x, y;
        if (round % 2 == 0) {
            x = ours();
            y = theirs();
        } else {
            y = theirs();
            x = ours();
        }
        if (!x || !y) return std::nullopt;
        a.push_back(*x);
        b.push_back(*y);
    }
    return Paired{median(a), median(b), rounds};
}

// One line: both medians and ours / theirs.
inline void print_paired(const char* what, const Paired& p, const char* theirs_name) {
    std::printf("%-44s ours %8.3f s | %s %8.3f s | ours/%s %.3f (median of %d paired runs)\n", what, p.ours,
                theirs_name, p.theirs, theirs_name, p.ratio(), p.rounds);
    std::fflush(stdout);
}

// The same with processor time: `ours` and `theirs` answer the Cost of one
// run. Wall and processor medians are taken each over its own rounds.
struct PairedCost {
    Cost ours;    // medians
    Cost theirs;  // medians
    int rounds = 0;
    double ratio() const { return theirs.wall > 0 ? ours.wall / theirs.wall : 0; }
    double cpu_ratio() const { return theirs.cpu > 0 ? ours.cpu / theirs.cpu : 0; }
};

template <class Ours, class Theirs>
std::optional<PairedCost> run_paired_cost(int rounds, Ours&& ours, Theirs&& theirs) {
    std::vector<double> cpu_a, cpu_b;
    // Runs one side, keeping its processor time and answering its wall time.
    const auto side = [](auto& run, std::vector<double>& cpu) -> std::optional<double> {
        const std::optional<Cost> cost = run();
        if (!cost) return std::nullopt;
        cpu.push_back(cost->cpu);
        return cost->wall;
    };
    auto paired = run_paired(rounds, [&] { return side(ours, cpu_a); }, [&] { return side(theirs, cpu_b); });
    if (!paired) return std::nullopt;
    return PairedCost{{paired->ours, median(cpu_a)}, {paired->theirs, median(cpu_b)}, paired->rounds};
}

// One line: each side's wall and processor medians and both ratios.
inline void print_paired(const char* what, const PairedCost& p, const char* theirs_name) {
    std::printf("%-44s ours %8.3f s wall %8.3f s cpu | %s %8.3f s wall %8.3f s cpu | ours/%s wall %.3f cpu %.3f "
                "(median of %d paired runs)\n",
                what, p.ours.wall, p.ours.cpu, theirs_name, p.theirs.wall, p.theirs.cpu, theirs_name, p.ratio(),
                p.cpu_ratio(), p.rounds);
    std::fflush(stdout);
}

}  // namespace tolvarin::bench
