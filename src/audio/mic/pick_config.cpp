/*
 * Picks the rate first and the range second: each preferred rate is tried over all ranges, and
 * only if none fits is the highest reachable rate computed and tried the same way, so a better
 * format never outweighs a preferred rate.
 */
#include "audio/mic/pick_config.h"

#include <algorithm>
#include <cstdint>

namespace tolvarin::audio::mic {
namespace {

constexpr std::uint32_t kLowestRate = 8000;
constexpr std::uint32_t kHighestRate = 96000;
constexpr std::uint32_t kPreferredRates[] = {48000, 44100};

bool usable(const ConfigRange& r) {
    return r.max_rate >= kLowestRate && r.min_rate <= kHighestRate && r.min_rate <= r.max_rate;
}

bool contains(const ConfigRange& r, std::uint32_t rate) { return r.min_rate <= rate && rate <= r.max_rate; }

// Strictly better: earlier format, then fewer channels. Ties keep the range
// listed first.
bool better(const ConfigRange& a, const ConfigRange& b) {
    // Relies on the declaration order of MicFormat, so reordering that enum changes which format
    // wins.
    if (a.format != b.format) return static_cast<int>(a.format) < static_cast<int>(b.format);
    return a.channels < b.channels;
}

std::optional<MicConfig> choose_at(std::span<const ConfigRange> ranges, std::uint32_t rate) {
    const ConfigRange* best = nullptr;
    for (const ConfigRange& r : ranges) {
        if (!usable(r) || !contains(r, rate)) continue;
        if (!best || better(r, *best)) best = &r;
    }
    if (!best) return std::nullopt;
    return MicConfig{rate, best->channels, best->format};
}

}  // namespace

std::optional<MicConfig> pick_config(std::span<const ConfigRange> ranges) {
    for (std::uint32_t rate : kPreferredRates) {
        if (auto choice = choose_at(ranges, rate)) return choice;
    }
    std::optional<std::uint32_t> highest;
    for (const ConfigRange& r : ranges) {
        if (!usable(r)) continue;
        // The range that sets the highest rate also contains it after the cap, because a usable
        // range starts at or below the cap: 16000 to 192000 gives 96000.
        highest = std::max(highest.value_or(0), std::min(r.max_rate, kHighestRate));
    }
    if (!highest) return std::nullopt;
    return choose_at(ranges, std::max(*highest, kLowestRate));
}

}  // namespace tolvarin::audio::mic
