#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/local/local_config.h"

namespace tolvarin::pipeline::local {

// What the engine writes to its log once it accepts connections, followed
// by the port it chose.
inline constexpr std::string_view kListeningMarker = "listening on http://127.0.0.1:";

// The engine's command line: the model, the loopback interface with a port
// of the engine's choosing, the key file, the context size, every layer on
// the GPU, flash attention as the engine sees fit, no reasoning, one slot
// and no web page.
std::vector<std::string> server_args(const LocalConfig& config, const std::filesystem::path& key_file);

// The port a log line announces: the digits right after the marker, as a
// port from 1 to 65535. Nothing otherwise.
std::optional<std::uint16_t> listening_port(std::string_view line);

}  // namespace tolvarin::pipeline::local
