#include "core/secrets/unlock_gate.h"

namespace tolvarin::secrets {

bool UnlockGate::pass(AskToUnlock ask, const std::function<bool()>& prompt) {
    std::unique_lock lock(mutex_);
    if (prompting_) {
        const std::uint64_t round = rounds_;
        ended_.wait(lock, [&] { return rounds_ != round; });
        return last_unlocked_;
    }
    if (dismissed_ && ask == AskToUnlock::UnlessDismissed) return false;
    prompting_ = true;
    lock.unlock();
    // Ends the round however the prompt ends, so that no caller waits for a
    // prompt that is gone; a prompt that threw counts as not unlocked.
    bool unlocked = false;
    struct EndRound {
        UnlockGate& gate;
        const bool& unlocked;
        ~EndRound() {
            std::lock_guard relock(gate.mutex_);
            gate.prompting_ = false;
            gate.dismissed_ = !unlocked;
            gate.last_unlocked_ = unlocked;
            ++gate.rounds_;
            gate.ended_.notify_all();
        }
    } end{*this, unlocked};
    unlocked = prompt();
    return unlocked;
}

}  // namespace tolvarin::secrets
