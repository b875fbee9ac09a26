#include "audio/libav/libav_log.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "audio/libav/libav_api.h"
#include "core/log/stderr_logger.h"

namespace tolvarin::audio::libav {
namespace {

constexpr std::string_view kPrefix = "ffmpeg: ";
// FFmpeg's own lines are short; a longer one is cut here.
constexpr std::size_t kMaxMessage = 1024;

struct Slot {
    std::mutex mutex;
    // Oldest first; guarded by mutex.
    std::vector<std::pair<const LogRoute*, std::shared_ptr<logging::Logger>>> routes;
};

// Never destroyed: FFmpeg may log from a thread that outlives static
// destructors, and a core released late still takes its route out of here.
Slot& slot() {
    static Slot* const the_slot = new Slot;
    return *the_slot;
}

std::shared_ptr<logging::Logger> current_logger() {
    {
        std::lock_guard lock(slot().mutex);
        if (!slot().routes.empty() && slot().routes.back().second) return slot().routes.back().second;
    }
    static const auto fallback = std::make_shared<logging::StderrLogger>(nullptr);
    return fallback;
}

std::string_view component_of(void* context) {
    if (context == nullptr) return {};
    const AVClass* avc = *static_cast<const AVClass* const*>(context);
    if (avc == nullptr || avc->item_name == nullptr) return {};
    const char* name = avc->item_name(context);
    return name ? std::string_view(name) : std::string_view();
}

void to_logger(void* context, int level, const char* format, va_list args) {
    // Called on whatever thread FFmpeg logs from, with its own functions on
    // the stack: nothing may be thrown back into them.
    try {
        // Colour and other flags ride above the level's byte.
        if ((level & 0xff) > AV_LOG_ERROR || format == nullptr) return;
        char text[kMaxMessage];
        va_list copy;
        va_copy(copy, args);
        const int n = std::vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        if (n <= 0) return;
        std::optional<std::string> line = log_line(level & 0xff, component_of(context), text);
        if (line) current_logger()->line(*line);
    } catch (...) {
    }
}

}  // namespace

LogRoute::LogRoute(std::shared_ptr<logging::Logger> logger) {
    std::lock_guard lock(slot().mutex);
    slot().routes.emplace_back(this, std::move(logger));
}

LogRoute::~LogRoute() {
    std::lock_guard lock(slot().mutex);
    std::erase_if(slot().routes, [this](const auto& route) { return route.first == this; });
}

void install_log(const LibAv& api) {
    // The level spares FFmpeg formatting what the callback would drop.
    api.av_log_set_level(AV_LOG_ERROR);
    api.av_log_set_callback(&to_logger);
}

std::optional<std::string> log_line(int level, std::string_view component, std::string_view text) {
    if (level > AV_LOG_ERROR) return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
    std::string line(kPrefix);
    if (!component.empty()) {
        line.append(component);
        line.append(": ");
    }
    line.append(text);
    return line;
}

void report(std::string_view text) {
    try {
        current_logger()->line(text);
    } catch (...) {
        // A line that cannot be logged is dropped, like any other.
    }
}

}  // namespace tolvarin::audio::libav
