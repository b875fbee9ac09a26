/*
 * Builds multipart/form-data bodies and the boundaries that separate their parts. The same
 * boundary has to go to multipart and multipart_content_type, because the receiver splits the body
 * at the text the header names. boundary() reads the clock and the counter and leaves the mixing
 * to boundary_from, whose result depends on its arguments alone.
 */
#include "pipeline/http/multipart.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace tolvarin::http {
namespace {

constexpr std::string_view kCrlf = "\r\n";
// Spreads consecutive counter values over all 64 bits.
constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ULL;

// Boundaries made at the same instant on different threads still differ.
std::atomic<std::uint64_t> boundary_counter{0};

}  // namespace

std::expected<std::string, std::string> multipart(std::string_view boundary, const std::vector<Part>& parts) {
    std::string body;
    for (const Part& part : parts) {
        // An empty boundary is found in any data, so it is refused as soon as there is a part.
        if (part.data.find(boundary) != std::string::npos) {
            return std::unexpected(std::string("multipart boundary occurs in a part"));
        }
        body += "--";
        body += boundary;
        body += kCrlf;
        body += "Content-Disposition: form-data; name=\"" + part.name + "\"";
        if (part.filename) body += "; filename=\"" + *part.filename + "\"";
        body += kCrlf;
        if (part.content_type) {
            body += "Content-Type: " + *part.content_type;
            body += kCrlf;
        }
        // The empty line ends the part's headers. The line break after the data belongs to the
        // next delimiter, not to the data.
        body += kCrlf;
        body += part.data;
        body += kCrlf;
    }
    // The two hyphens at the end mark the last delimiter; without parts, this line is the whole
    // body.
    body += "--";
    body += boundary;
    body += "--";
    body += kCrlf;
    return body;
}

std::string multipart_content_type(std::string_view boundary) {
    return "multipart/form-data; boundary=" + std::string(boundary);
}

std::string boundary_from(std::uint64_t time_high, std::uint64_t time_low, std::uint64_t count) {
    const std::uint64_t a = time_low ^ time_high;
    // The multiplier is odd, so different counts give different products modulo 2^64, and calls at
    // the same instant differ in `b`. A count of 0 leaves `b` equal to time_low.
    const std::uint64_t b = time_low ^ (count * kGoldenRatio);
    char digits[33];
    std::snprintf(digits, sizeof digits, "%016" PRIx64 "%016" PRIx64, a, b);
    return "tolvarin-" + std::string(digits);
}

std::string boundary() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    const unsigned __int128 t = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
    const std::uint64_t count = boundary_counter.fetch_add(1, std::memory_order_relaxed);
    return boundary_from(static_cast<std::uint64_t>(t >> 64), static_cast<std::uint64_t>(t), count);
}

}  // namespace tolvarin::http
