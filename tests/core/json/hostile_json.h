#pragma once

#include <bit>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/json/json.h"

// JSON texts of the shapes that cost a parser the most for their size, at
// any size; shared by the parse tests and the parse benchmark.
namespace tolvarin::json::hostile {

inline std::string key(std::size_t i) { return "k" + std::to_string(i); }

// `open`, then `item(i)` for i = 0, 1... joined by commas for as long as the
// text stays within `size`, then `close`.
inline std::string fill(std::size_t size, std::string_view open, const std::function<std::string(std::size_t)>& item,
                        std::string_view close) {
    std::string text(open);
    text.reserve(size);
    for (std::size_t i = 0;; ++i) {
        std::string next = item(i);
        if (text.size() + next.size() + 1 + close.size() > size) break;
        if (i > 0) text += ',';
        text += next;
    }
    text += close;
    return text;
}

// One object of the members k0: 0, k1: 1...
inline std::string many_keys(std::size_t size) {
    return fill(size, "{", [](std::size_t i) { return '"' + key(i) + "\":" + std::to_string(i); }, "}");
}

// One object of the keys k0... each with the value 0, then each again with
// the value 1.
inline std::string every_key_twice(std::size_t size) {
    const std::string first = fill(size / 2, "", [](std::size_t i) { return '"' + key(i) + "\":0"; }, "");
    std::string second = first;
    for (std::size_t at = second.find(":0"); at != std::string::npos; at = second.find(":0", at + 2)) second[at + 1] = '1';
    return "{" + first + "," + second + "}";
}

// An array of `item` over and over.
inline std::string repeated(std::size_t size, const std::string& item) {
    return fill(size, "[", [&](std::size_t) { return item; }, "]");
}

// Arrays one inside the other around a number, as deep as an element of an
// array may go.
inline std::string nested_to_the_limit() {
    return std::string(kMaxDepth - 1, '[') + "0" + std::string(kMaxDepth - 1, ']');
}

// One string of `size` bytes, quotes included.
inline std::string long_text(std::size_t size) { return '"' + std::string(size - 2, 'x') + '"'; }

// An ordinary text of about `size` bytes: a transcription answer with
// segments, words and tokens, as many as fit.
inline std::string transcription_answer(std::size_t size) {
    const auto segment = [](std::size_t i) {
        const std::string start = std::to_string(i * 4) + ".25", end = std::to_string(i * 4 + 3) + ".5";
        return R"({"id":)" + std::to_string(i) + R"(,"seek":)" + std::to_string(i * 400) + R"(,"start":)" + start +
               R"(,"end":)" + end + R"(,"text":" and then we went over the figures for the third quarter again",)" +
               R"("tokens":[50364,400,550,321,1437,670,264,9624,337,264,2636,6979,797,50564],"temperature":0.0,)" +
               R"("avg_logprob":-0.2345678,"compression_ratio":1.4567,"no_speech_prob":0.0123,"words":[)" +
               R"({"word":"and","start":)" + start + R"(,"end":)" + end + R"(},{"word":"then","start":)" + start +
               R"(,"end":)" + end + "}]}";
    };
    return fill(size, R"({"task":"transcribe","language":"english","duration":3600.5,"segments":[)", segment, "]}");
}

// Members of one object, "c00000000":0 and on, whose keys std::hash (with
// the seed every process shares) sends into the first `1 / share` of a
// table of twice as many slots as the object has members, rounded up to a
// power of two: an index of the members hashed that way finds them all in
// one run of slots and walks that run again for each key, some count² / 4
// steps. Joined by commas, without braces.
inline std::string colliding_members(std::size_t count, std::size_t others, std::size_t share) {
    const std::size_t slots = std::bit_ceil(2 * (count + others));
    std::string text;
    char key[] = "c00000000";
    for (std::size_t found = 0; found < count;) {
        if ((std::hash<std::string_view>{}(std::string_view(key, sizeof key - 1)) & (slots - 1)) < slots / share) {
            if (found++ > 0) text += ',';
            text += '"';
            text += key;
            text += "\":0";
        }
        // The next key: its eight places counted up in the digits, then the
        // small letters.
        for (char* place = key + sizeof key - 2;; --place) {
            if (*place == 'z') {
                *place = '0';
                continue;
            }
            *place = *place == '9' ? 'a' : static_cast<char>(*place + 1);
            break;
        }
    }
    return text;
}

// How many of those members fit in `size` bytes.
inline std::size_t colliding_members_in(std::size_t size) {
    constexpr std::size_t kMemberBytes = 14;  // "c00000000":0 and a comma
    return (size + 1) / kMemberBytes;
}

// The key sets the readers are tried with: the wider the window, the
// cheaper the set is to find, the narrower, the longer each key's walk.
struct CollidingSet {
    const char* name;
    std::size_t share;
};
inline constexpr CollidingSet kCollidingSets[] = {
    {"keys that std::hash sends into a sixteenth of the index", 16},
    {"keys that std::hash sends into a 256th of the index", 256},
};

// What a key's lookup may take, on average over an object's keys, in a
// reader that is linear whatever the keys: a few steps.
inline constexpr std::size_t kStepsPerKey = 8;

}  // namespace tolvarin::json::hostile
