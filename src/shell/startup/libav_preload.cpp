#include "shell/startup/libav_preload.h"

#include "audio/libav/libav_api.h"
#include "audio/spawn_thread.h"

namespace tolvarin::shell {

LibavPreload::~LibavPreload() {
    if (thread_ && thread_->joinable()) thread_->join();
}

void LibavPreload::start() {
    if (thread_) return;
    // Without a thread the first user loads it instead.
    thread_ = audio::spawn_thread([] {
        try {
            (void)audio::libav::libav();
        } catch (...) {
            // Nothing to report here: the first user of FFmpeg loads it
            // again and says what went wrong.
        }
    });
}

}  // namespace tolvarin::shell
