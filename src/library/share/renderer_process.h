#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Runs the Markdown renderer in a process of its own under limits on its
// processor time, memory, output and wall time, so that no document can
// hang the program or take its memory: a renderer past a limit is killed.
namespace tolvarin::share {

struct RendererLimits {
    // The renderer program; nothing: the one that came with this program.
    std::optional<std::filesystem::path> program;
    unsigned cpu_seconds = 1;
    // Resident size of the renderer.
    std::size_t memory_bytes = 0;
    // Bytes the renderer may write.
    std::size_t output_bytes = 0;
    // A renderer that waits rather than works is stopped after this.
    double wall_seconds = 0;
};

// The limits for a document of `document_bytes`: one second of processor
// time, 512 MiB and eight times the document of memory, and a page of four
// times the document and 1 MiB. A sanitized build runs a few times slower
// and keeps more memory, and gets more of both.
RendererLimits renderer_limits(std::size_t document_bytes);

// The renderer beside the running program (a build folder), else in the
// installed layout (<prefix>/bin/tolvarin finds
// <prefix>/libexec/tolvarin/tolvarin-markdown).
std::optional<std::filesystem::path> find_renderer();
std::optional<std::filesystem::path> renderer_for(const std::filesystem::path& executable);

// The renderer's output for `request`, or why it gave none ("ran out of
// processor time", "wrote past its output budget", ...).
std::expected<std::string, std::string> run_renderer(std::string_view request, const RendererLimits& limits);

}  // namespace tolvarin::share
