#pragma once

#include <X11/Xlib.h>

namespace tolvarin::test {

// While it lives, an X error passes instead of ending the process, as
// Xlib's own handler would. A test that walks other programs' windows meets
// windows that are gone by the time it asks about them: the call that fails
// then answers "gone", which is what the test takes it for.
class XErrorsIgnored {
public:
    explicit XErrorsIgnored(Display* display) : display_(display) {
        XSync(display_, False);
        previous_ = XSetErrorHandler(&ignore);
    }
    ~XErrorsIgnored() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    XErrorsIgnored(const XErrorsIgnored&) = delete;
    XErrorsIgnored& operator=(const XErrorsIgnored&) = delete;

private:
    static int ignore(Display*, XErrorEvent*) { return 0; }

    Display* display_;
    XErrorHandler previous_ = nullptr;
};

}  // namespace tolvarin::test
