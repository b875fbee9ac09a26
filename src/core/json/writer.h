#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarin::json {

// Streams one JSON value into a growing text without building a tree. The
// compact style is the wire form of answers and events; the pretty style is
// the form of our side files (two-blank indent, ": " between key and value).
class Writer {
public:
    enum class Style { Compact, Pretty };

    explicit Writer(Style style = Style::Compact);

    void begin_object();
    void key(std::string_view name);
    void end_object();
    void begin_array();
    void end_array();

    void null();
    void boolean(bool value);
    void unsigned_number(std::uint64_t value);
    // Shortest decimal that reads back as the same value; not finite is null.
    void f32(float value);
    void f64(double value);
    void string(std::string_view text);
    // A path that is not valid UTF-8 cannot be written: the whole value
    // fails, so the caller never hands out a partial object.
    void path(const std::filesystem::path& value);

    const std::optional<std::string>& failure() const { return failure_; }
    std::string take() { return std::move(out_); }

private:
    struct Level {
        bool array = false;
        bool empty = true;
    };

    void before_value();
    void newline_indent(std::size_t depth);
    void open(char bracket, bool array);
    void close(char bracket);
    template <class Float>
    void finite_number(Float value);

    Style style_;
    std::string out_;
    std::vector<Level> levels_;
    std::optional<std::string> failure_;
};

// The message of a value that holds a path whose bytes are not UTF-8.
inline constexpr std::string_view kInvalidUtf8Path = "path contains invalid UTF-8 characters";

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// Appends text as a JSON string: quotation mark and backslash escaped, the
// short escapes for \b \t \n \f \r, every other control character as \u00xx,
// everything else (DEL, "/" and non-ASCII included) as it is. Malformed
// UTF-8 becomes U+FFFD, as our earlier writer did.
void append_quoted(std::string& out, std::string_view text);

}  // namespace tolvarin::json
