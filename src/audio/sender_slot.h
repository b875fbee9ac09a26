#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "audio/audio_source.h"

namespace tolvarin::audio {

// The sending end of a capture, shared by the thread that owns the stream and
// the callbacks of the audio layer. Emptying the slot is how a capture tells
// the consumer that its input has ended.
class SenderSlot {
public:
    SenderSlot() = default;
    SenderSlot(const SenderSlot&) = delete;
    SenderSlot& operator=(const SenderSlot&) = delete;

    // Replaces any earlier sender.
    void put(BlockSender sender) {
        std::optional<BlockSender> old;
        std::lock_guard lock(mutex_);
        old.swap(sender_);
        sender_.emplace(std::move(sender));
    }

    // Drops the sender; the consumer sees the end once it has taken what was
    // already sent.
    void clear() {
        std::optional<BlockSender> old;
        std::lock_guard lock(mutex_);
        old.swap(sender_);
    }

    // For real-time threads: never waits. A busy slot, an empty slot, a full
    // or a closed channel all drop the block.
    void offer(Block block) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || !sender_) return;
        (void)sender_->try_send(std::move(block));
    }

    // Waits for the slot but never for the channel: a full or closed channel
    // drops the block.
    void deliver(Block block) {
        std::lock_guard lock(mutex_);
        if (!sender_) return;
        (void)sender_->try_send(std::move(block));
    }

private:
    std::mutex mutex_;
    std::optional<BlockSender> sender_;
};

}  // namespace tolvarin::audio
