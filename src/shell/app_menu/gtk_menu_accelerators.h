#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/error/result.h"
#include "core/shortcut/accelerator.h"

typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _GtkWindow GtkWindow;

namespace tolvarin::shell::app_menu {

// The application menu's shortcuts on this desktop. There is no menu bar
// shared by the program's windows here, so the shortcuts live in one
// accelerator group that the main, settings and welcome windows each take
// on; Control stands for Command. Editing keys stay with the web view, and
// the focused web view sees every key first: a shortcut acts only for a key
// its page did not take. Main thread only.
class GtkMenuAccelerators {
public:
    using Activated = std::function<void(std::string_view id)>;

    // Each shortcut calls `activated` with its item's id. An error when a
    // shortcut of the menu has no key on this desktop.
    static Result<std::unique_ptr<GtkMenuAccelerators>> create(Activated activated);
    ~GtkMenuAccelerators();
    GtkMenuAccelerators(const GtkMenuAccelerators&) = delete;
    GtkMenuAccelerators& operator=(const GtkMenuAccelerators&) = delete;

    // The window answers the shortcuts from now on, for the keys its focused
    // widget leaves; again is harmless.
    void attach(GtkWindow* window);

    GtkAccelGroup* group() const { return group_; }

private:
    explicit GtkMenuAccelerators(GtkAccelGroup* group) : group_(group) {}

    GtkAccelGroup* group_;
};

// The desktop's key value of a key; 0 when it has none here.
unsigned keyval_of(shortcut::Key key);
// The desktop's modifier mask (GdkModifierType) of a shortcut's modifiers.
unsigned modifiers_of(const shortcut::Modifiers& modifiers);

}  // namespace tolvarin::shell::app_menu
