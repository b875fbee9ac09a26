#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tolvarin::secrets {

// Whether a need for a locked secret may show the keyring's unlock prompt
// after the user dismissed it once.
enum class AskToUnlock {
    // Reads: a dismissed prompt is the user's answer for the rest of the run.
    UnlessDismissed,
    // Saving a key: the user acts on the keyring again, so it may ask again.
    Again,
};

// Lets one unlock prompt run at a time and remembers a dismissed one. A
// caller that comes while a prompt is up waits for that prompt's outcome
// instead of raising a second one beside it.
class UnlockGate {
public:
    // Runs `prompt` (true when it unlocked) unless one is running or the last
    // one was dismissed and `ask` does not ask again; the answer is whether
    // the keyring was unlocked. `prompt` runs with no lock of the gate held.
    bool pass(AskToUnlock ask, const std::function<bool()>& prompt);

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool prompting_ = false;     // guarded by mutex_
    bool dismissed_ = false;     // guarded by mutex_
    std::uint64_t rounds_ = 0;   // guarded by mutex_; prompts ended so far
    bool last_unlocked_ = false;  // guarded by mutex_
};

}  // namespace tolvarin::secrets
