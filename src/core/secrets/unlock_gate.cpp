#include "core/secrets/unlock_gate.h"

namespace tolvarin::secrets {

UnlockEnd UnlockGate::pass(AskToUnlock ask, const std::function<UnlockEnd()>& prompt) {
    std::unique_lock lock(mutex_);
    if (prompting_) {
        const std::uint64_t round = rounds_;
        ended_.wait(lock, [&] { return rounds_ != round; });
        return last_;
    }
    if (dismissed_ && ask == AskToUnlock::UnlessDismissed) return UnlockEnd::Dismissed;
    prompting_ = true;
    lock.unlock();
    // Ends the round however the prompt ends, so that no caller waits for a
    // prompt that is gone; a prompt that threw counts as a failed one.
    UnlockEnd end = UnlockEnd::Failed;
    struct EndRound {
        UnlockGate& gate;
        const UnlockEnd& end;
        ~EndRound() {
            std::lock_guard relock(gate.mutex_);
            gate.prompting_ = false;
            // A failure or the program's end says nothing of what the user
            // wants; an unlock makes a new dismissal count afresh.
            if (end == UnlockEnd::Dismissed) gate.dismissed_ = true;
            if (end == UnlockEnd::Unlocked) gate.dismissed_ = false;
            gate.last_ = end;
            ++gate.rounds_;
            gate.ended_.notify_all();
        }
    } round_end{*this, end};
    end = prompt();
    return end;
}

bool UnlockGate::dismissed() const {
    std::lock_guard lock(mutex_);
    return dismissed_;
}

}  // namespace tolvarin::secrets
