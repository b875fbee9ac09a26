#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarin::http {

// One part of a multipart/form-data body.
struct Part {
    std::string name;  // form field name
    std::string data;  // bytes
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
};

// Each part under the boundary; names and file names go in unescaped. Fails
// when a part's data holds the boundary, which would cut the body short.
std::expected<std::string, std::string> multipart(std::string_view boundary, const std::vector<Part>& parts);

// The Content-Type header value that goes with a body made with `boundary`.
std::string multipart_content_type(std::string_view boundary);

// A boundary no other one made in this process shares: "tolvarin-" and 32
// lower-case hexadecimal digits mixed from the wall clock and a counter.
std::string boundary();

// The mixing step of boundary(): the time in nanoseconds since the Unix
// epoch (high and low 64 bits) and the counter's value.
std::string boundary_from(std::uint64_t time_high, std::uint64_t time_low, std::uint64_t count);

}  // namespace tolvarin::http
