#pragma once

#include <pthread.h>
#include <signal.h>

namespace tolvarin::platform {

// Blocks every signal on this thread while it lives. Around a fork: no
// handler of ours runs in the child before it has set up its own signals,
// and a child that never execs starts with every signal blocked.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        (void)pthread_sigmask(SIG_SETMASK, &all, &saved_);
    }
    ~SignalsBlocked() { (void)pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

}  // namespace tolvarin::platform
