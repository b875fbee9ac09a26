#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tolvarin::shell {

// Two-finger pinches over a window, on a touchpad or a touch screen, taken
// before its web view sees them: WebKit would magnify the whole page. The
// page hears them instead as gesture events (gesturestart, gesturechange
// with the scale since the start, gestureend) at the element under the
// fingers, through the bridge, and zooms what it chooses to. Main thread
// only; must go before the window does.
class PagePinch {
public:
    PagePinch(GtkWindow* window, WebKitWebView* view);
    ~PagePinch();
    PagePinch(const PagePinch&) = delete;
    PagePinch& operator=(const PagePinch&) = delete;

private:
    static void on_begin(GtkGesture* gesture, GdkEventSequence* sequence, gpointer data);
    static void on_scale(GtkGestureZoom* gesture, gdouble scale, gpointer data);
    static void on_end(GtkGesture* gesture, GdkEventSequence* sequence, gpointer data);
    void send(const char* type, double scale);

    GtkWindow* window_;
    WebKitWebView* view_;
    GtkGesture* gesture_;
    bool active_ = false;
    double scale_ = 1.0;  // the last one the page heard
    // Where the pinch began, in the page's pixels.
    double x_ = 0, y_ = 0;
};

}  // namespace tolvarin::shell
