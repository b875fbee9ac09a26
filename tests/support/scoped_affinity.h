#pragma once

#include <sched.h>

namespace tolvarin::test {

// Narrows the calling thread's affinity to the first `count` of the
// processors it may use now, and puts the old mask back afterwards.
// `pinned()` is false when there were not that many, so that a test can say
// it skipped rather than check a case the machine cannot show.
class ScopedAffinity {
public:
    explicit ScopedAffinity(int count) {
        CPU_ZERO(&old_);
        if (sched_getaffinity(0, sizeof old_, &old_) != 0 || CPU_COUNT(&old_) < count) return;
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (!CPU_ISSET(cpu, &old_)) continue;
            CPU_SET(cpu, &narrow);
            ++taken;
        }
        pinned_ = sched_setaffinity(0, sizeof narrow, &narrow) == 0;
    }
    ~ScopedAffinity() {
        if (pinned_) sched_setaffinity(0, sizeof old_, &old_);
    }
    ScopedAffinity(const ScopedAffinity&) = delete;
    ScopedAffinity& operator=(const ScopedAffinity&) = delete;

    bool pinned() const { return pinned_; }

private:
    cpu_set_t old_;
    bool pinned_ = false;
};

}  // namespace tolvarin::test
