#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvarin::json {

// Objects keep their members in insertion order: every record we write has a
// fixed member order.
using Json = nlohmann::ordered_json;

// The wire form: compact, no blanks or line breaks. Invalid UTF-8 in texts is
// replaced by U+FFFD rather than failing.
std::string dump_compact(const Json& value);

// The file form of our side files: two-blank indent, a blank after each colon,
// no line break after the closing brace.
std::string dump_pretty(const Json& value);

// How deeply arrays and objects may nest in any text we read. Our own files
// nest three levels at most and no service answer we use goes much deeper;
// a file or answer nested thousands of levels deep would otherwise build a
// tree whose copy or destruction recurses past the end of the stack.
inline constexpr std::size_t kMaxDepth = 64;

// How much memory the tree of a text may take, counted as it is built: the
// read stops at the first value that takes the tree past it. A tree costs
// far more than its text (16 bytes for each value, 48 for each member, a
// heap vector for each object and array, a heap string object for each
// text), so a text made only of "{}" or "[0]" would take twenty-five times
// its size. Real texts stay well under the limit: settings files and
// pipeline.json take about four times their size, service answers with
// segments, word timings or token log-probabilities four to nine, a page's
// call (mostly one long text) about two. The slack takes small texts of
// ordinary shapes whatever their ratio: a 64 KiB file of nothing but empty
// objects is still read. The members and elements of an object or array
// wait on the reader's own stacks until it closes and they move into it, so
// a read holds up to about twice its tree for a moment.
inline constexpr std::size_t kMaxTreeBytesPerTextByte = 12;
inline constexpr std::size_t kTreeBytesSlack = 1024 * 1024;

constexpr std::size_t max_tree_bytes(std::size_t text_bytes) {
    return kMaxTreeBytesPerTextByte * text_bytes + kTreeBytesSlack;
}

// Our own files refuse a key that appears twice in one object (nlohmann keeps
// the last one silently, which would hide a damaged file). Services are not
// held to that rule: their answers keep the last.
enum class DuplicateKeys { Refuse, KeepLast };

// The one way text becomes a Json value in this program: every reader of a
// file, a service answer or a command goes through it. The text must be one
// JSON value with nothing but blanks after it (a NUL byte included), nested
// at most kMaxDepth levels, and its tree within max_tree_bytes; both are
// counted in the one pass that builds the tree, which stops at the first
// value past either. The time is linear in the text's size whatever its
// shape and whatever its keys. Answers nothing on any fault.
std::optional<Json> parse(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::Refuse);

// Why parse_counted answered nothing.
enum class ParseFault {
    Invalid,       // what parse refuses
    TooManyValues  // more values than asked for
};

// parse, for a reader that takes at most `max_values` values (each object,
// array and scalar counting one): a text with more is refused at the first
// value past the count, with no more than `max_values` of its values built.
std::expected<Json, ParseFault> parse_counted(std::string_view text, std::size_t max_values,
                                              DuplicateKeys duplicates = DuplicateKeys::Refuse);

// The steps the reader's key lookups have taken in this process so far:
// each key compared with a member's, and each occupied slot of an index
// passed. Keys chosen to collide would drive it up; tests read it around a
// reader to see it stay in proportion to the keys read.
std::uint64_t key_lookup_steps();

// A 32-bit float as a JSON number in its shortest form: 0.1f is written 0.1,
// not 0.10000000149011612.
Json float32(float value);

// An optional value, null when absent.
template <class T>
Json or_null(const std::optional<T>& value) {
    if (!value) return Json(nullptr);
    return Json(*value);
}

}  // namespace tolvarin::json
