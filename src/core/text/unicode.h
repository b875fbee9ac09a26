#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Unicode questions about UTF-8 text, answered by ICU. Callers see only
// standard types; ICU stays inside the core library.
namespace tolvarin::text {

// Decodes the code point that starts at `offset` and moves `offset` past it.
// An ill-formed sequence gives nothing and moves past its maximal ill-formed
// part, so a loop always ends. `offset` must be below `s.size()`.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& offset);

// The Unicode White_Space property (wider than ASCII: U+00A0, U+3000, ...).
bool is_white_space(char32_t c);

// Control characters (Cc): C0, DEL and C1, line breaks and tabs included.
bool is_control(char32_t c);

// Control (Cc) or format (Cf) characters: the ones a reader cannot see, such
// as U+0007, U+200B, U+200E, U+00AD and U+FEFF.
bool is_control_or_format(char32_t c);

// Characters a message must not show: control (Cc) and format (Cf)
// characters, which a reader cannot see or which reorder the text around them
// (U+202E), and the line and paragraph separators U+2028 and U+2029, which
// break a line.
bool is_hidden_in_message(char32_t c);

// Code points that stand for nothing agreed: unassigned ones (Cn, the
// noncharacters U+FFFF and U+10FFFF among them) and private-use ones (Co),
// which fonts draw as a box or not at all.
bool is_unassigned_or_private(char32_t c);

// The text as a message may echo it: each character of
// is_hidden_in_message written as its code ("<U+200B>"), so that the reader
// sees that it is there and nothing reorders or breaks the message, and
// bytes that are not UTF-8 replaced by U+FFFD.
std::string printable(std::string_view s);
// The same with the characters that `named` picks written as their codes.
std::string printable(std::string_view s, bool (*named)(char32_t));

// A value as a message echoes it: its first kEchoChars characters, printable,
// and an ellipsis ("…") in place of the rest, so that a long value gives a short
// message.
inline constexpr std::size_t kEchoChars = 64;
std::string echoed(std::string_view s);

// `s` without the White_Space characters at its start and end.
std::string_view trim_white_space(std::string_view s);

// True when nothing would be trimmed from either end.
bool is_trimmed(std::string_view s);

// Full Unicode case mapping in the root locale: one character may become
// several ("İ" lower-cases to "i" + U+0307, "ß" upper-cases to "SS"), and a
// final sigma lower-cases to "ς". Invalid bytes become U+FFFD first.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// Unicode Normalization Form C: "Cafe" + U+0301 becomes "Caf\u00e9", so the
// two spellings of one name compare equal. Invalid bytes become U+FFFD.
std::string to_nfc(std::string_view s);

// Characters that show nothing on their own: white space, control and
// format characters, the default ignorable ones (U+3164 HANGUL FILLER, ...),
// combining marks (seen only on a letter before them), and U+2800 BRAILLE
// PATTERN BLANK, which fonts draw empty.
bool is_blank_looking(char32_t c);

bool is_valid_utf8(std::string_view bytes);

// The text with every maximal ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tolvarin::text
