#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Choosing one of several transcriptions of the same audio. One answer can
// miss or invent words; the answer that agrees best with the others is the
// likeliest to be right.
namespace tolvarin::pipeline::best_of {

// One answer of the transcription service for one piece.
struct Candidate {
    std::string text;
    // The token log-probabilities, when the answer carried any.
    std::optional<std::vector<double>> logprobs;
};

// The index of the chosen candidate; nothing for an empty list. Blank
// candidates are never chosen unless all are blank (then index 0). When
// every non-blank candidate has log-probabilities the most confident one
// (highest mean) wins; otherwise the one most similar to all the others.
// Ties go to the earlier candidate.
std::optional<std::size_t> select(std::span<const Candidate> candidates);

// The words of a text, lower-cased: the runs of letters and numbers.
std::vector<std::string> words(std::string_view text);

// 1 − (word-level edit distance / length of the longer list), from 0 to 1;
// two empty lists are equal (1). The distance is exact for lists of the
// length speech gives, and for longer ones that differ in a few words; for
// longer lists that differ more it counts the words they differ in along an
// alignment that may drift only so far, which keeps the work in proportion
// to their length.
double similarity(std::span<const std::string> a, std::span<const std::string> b);

// The work of comparing word lists in this process so far: a step for each
// pair of words set against each other and for each byte read to compare
// them. Tests read it around a choice to see it stay in proportion to the
// answers' length.
std::uint64_t comparison_steps();

// The texts trimmed, the empty ones dropped, the rest joined by one empty line.
std::string join(std::span<const std::string> texts);

}  // namespace tolvarin::pipeline::best_of
