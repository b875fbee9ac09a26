/*
 * Builds the argument list the engine is started with, where port 0 leaves the choice of port to
 * the system, and reads the chosen port back out of a log line.
 */
#include "pipeline/local/server_args.h"

#include <charconv>

#include "core/text/unicode.h"

namespace tolvarin::pipeline::local {
namespace {

std::string path_text(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

}  // namespace

std::vector<std::string> server_args(const LocalConfig& config, const std::filesystem::path& key_file) {
    return {"-m",  path_text(config.model),  "--host", "127.0.0.1", "--port", "0",
            "--api-key-file", path_text(key_file), "-c", std::to_string(config.context),
            "-ngl", "99", "-fa", "auto", "--reasoning", "off", "-np", "1", "--no-webui"};
}

std::optional<std::uint16_t> listening_port(std::string_view line) {
    const std::size_t at = line.find(kListeningMarker);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = line.substr(at + kListeningMarker.size());
    // Counting the digits first bounds the parse, so whatever follows the number is ignored:
    // "8080/" gives 8080.
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0) return std::nullopt;
    std::uint16_t port = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + digits, port);
    // A number above 65535, such as 70000, does not fit the 16-bit type and comes back as an
    // error; 0 parses but is no port to connect to.
    if (ec != std::errc() || end != rest.data() + digits || port == 0) return std::nullopt;
    return port;
}

}  // namespace tolvarin::pipeline::local
