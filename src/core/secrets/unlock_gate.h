#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tolvarin::secrets {

// Whether a need for a locked secret may show the keyring's unlock prompt
// after the user dismissed it once.
enum class AskToUnlock {
    // Work that needs a secret: a dismissed prompt is the user's answer for
    // the rest of the run.
    UnlessDismissed,
    // Saving a key: the user acts on the keyring again, so it may ask again.
    Again,
};

// How an unlock ended.
enum class UnlockEnd {
    Unlocked,
    // The user cancelled the prompt (or dismissed it earlier in this run).
    Dismissed,
    // The keyring failed or did not answer: nothing the user said.
    Failed,
    // The program's end cut the wait short.
    Cancelled,
};

// Lets one unlock prompt run at a time and remembers a dismissed one. A
// caller that comes while a prompt is up waits for that prompt's outcome
// instead of raising a second one beside it. Only the user's dismissal is
// remembered: after a keyring that failed, the next need asks again.
class UnlockGate {
public:
    // Runs `prompt` unless one is running or the last one was dismissed and
    // `ask` does not ask again; answers how the unlock ended. `prompt` runs
    // with no lock of the gate held.
    UnlockEnd pass(AskToUnlock ask, const std::function<UnlockEnd()>& prompt);
    // Whether the last prompt that ended with the user's answer was
    // dismissed, so that work no longer asks.
    bool dismissed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool prompting_ = false;                    // guarded by mutex_
    bool dismissed_ = false;                    // guarded by mutex_
    std::uint64_t rounds_ = 0;                  // guarded by mutex_; prompts ended so far
    UnlockEnd last_ = UnlockEnd::Failed;        // guarded by mutex_
};

}  // namespace tolvarin::secrets
