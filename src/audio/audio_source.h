#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error/result.h"
#include "core/json/wire_fields.h"
#include "core/sync/channel.h"

namespace tolvarin::audio {

// When a block's first sample was captured (for the computer's own sound:
// when the sound server mixed it for the output), on the monotonic clock
// that steady_clock reads.
using CaptureTime = std::chrono::steady_clock::time_point;

// One block of mono 32-bit float samples. A source that knows when the block
// was captured says so, and the mixer places the block by that time; one that
// does not leaves it empty, and its blocks follow each other as they come.
// It is the samples themselves to every other reader.
struct Block : std::vector<float> {
    using std::vector<float>::vector;
    Block() = default;
    Block(std::vector<float> samples, std::optional<CaptureTime> at = std::nullopt)
        : std::vector<float>(std::move(samples)), captured_at(at) {}

    std::optional<CaptureTime> captured_at;
};
using BlockSender = channel::Sender<Block>;
using BlockReceiver = channel::Receiver<Block>;

// What a recording captures.
enum class Capture { MicSystem, MicOnly };

constexpr auto wire_variants(std::type_identity<Capture>) {
    return std::array<json::Variant<Capture>, 2>{{
        {Capture::MicSystem, "micSystem"},
        {Capture::MicOnly, "micOnly"},
    }};
}

constexpr std::string_view capture_wire(Capture c) {
    return json::wire_name(c);
}

struct AudioFormat {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 1;

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// A capture that, once started, pushes mono blocks into a channel until it is
// stopped or its input is lost. The receiver sees the end of the input when
// the source has dropped every copy of the sender.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    virtual AudioFormat format() const = 0;
    // The source owns the sender from here on.
    virtual Result<void> start(BlockSender sender) = 0;
    // Returns once the source's own threads are done with the sender. Does
    // nothing on a source that is not running.
    virtual void stop() = 0;
    virtual Capture capture() const { return Capture::MicOnly; }
};

using AudioSourcePtr = std::unique_ptr<AudioSource>;

}  // namespace tolvarin::audio
