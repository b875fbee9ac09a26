#include "pipeline/whisper/library_log.h"

#include <ggml.h>
#include <whisper.h>

#include <mutex>
#include <utility>
#include <vector>

namespace tolvarin::pipeline::whisper {
namespace {

constexpr std::string_view kPrefix = "whisper: ";

// Mirrors the library's own process-wide callback: whoever logs through the
// library reaches the logger of the newest route that still lives.
struct Slot {
    std::mutex mutex;
    // Oldest first; guarded by mutex.
    std::vector<std::pair<const LibraryLogRoute*, std::shared_ptr<logging::Logger>>> routes;
};

// Never destroyed: a core that a detached thread releases while the process
// exits still takes its route out of here after static destructors ran.
Slot& slot() {
    static Slot* const the_slot = new Slot;
    return *the_slot;
}

void to_logger(ggml_log_level level, const char* text, void* /*user_data*/) {
    // Called on whatever thread logs, with the library's own functions on
    // the stack: nothing may be thrown back into them.
    try {
        if (text == nullptr) return;
        std::optional<std::string> line = library_log_line(static_cast<int>(level), text);
        if (!line) return;
        std::shared_ptr<logging::Logger> logger;
        {
            std::lock_guard lock(slot().mutex);
            if (!slot().routes.empty()) logger = slot().routes.back().second;
        }
        if (logger) logger->line(*line);
    } catch (...) {
    }
}

}  // namespace

LibraryLogRoute::LibraryLogRoute(std::shared_ptr<logging::Logger> logger) {
    std::lock_guard lock(slot().mutex);
    slot().routes.emplace_back(this, std::move(logger));
    // whisper.cpp hands its callback on to ggml, so one call routes both.
    whisper_log_set(&to_logger, nullptr);
}

LibraryLogRoute::~LibraryLogRoute() {
    std::lock_guard lock(slot().mutex);
    std::erase_if(slot().routes, [this](const auto& route) { return route.first == this; });
    if (slot().routes.empty()) whisper_log_set(nullptr, nullptr);
}

std::optional<std::string> library_log_line(int level, std::string_view text) {
    if (level == GGML_LOG_LEVEL_DEBUG) return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
    std::string line(kPrefix);
    line.append(text);
    return line;
}

}  // namespace tolvarin::pipeline::whisper
