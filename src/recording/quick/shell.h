#pragma once

namespace tolvarin::quick {

// The two windows of the quick-record flow: the quick-start popup and the
// recording pill. Implementations swallow their own failures.
//
// The controller calls these while it holds its visibility lock, so an
// implementation must not call back into the controller on the calling
// thread, nor wait for anything that might.
class Shell {
public:
    virtual ~Shell() = default;

    virtual void show_popup() = 0;
    virtual void hide_popup() = 0;
    virtual void show_pill() = 0;
    virtual void hide_pill() = 0;
};

}  // namespace tolvarin::quick
