/*
 * Turns a watch event into notice text: std::visit picks the overload for the alternative held,
 * and that overload builds title and body.
 */
#include "app/watch/watch_event.h"

namespace tolvarin::watch {

namespace {

// std::visit needs an overload for each alternative, so a new event type does not compile until it
// gets one here.
struct NoticeOf {
    notify::Notice operator()(const Importing& e) const {
        return {"Recording found", "Importing \u201c" + e.file + "\u201d into " + e.project};
    }
    notify::Notice operator()(const Failed& e) const {
        return {"Could not import a recording", "\u201c" + e.file + "\u201d: " + e.message};
    }
    notify::Notice operator()(const Waiting& e) const {
        if (e.files.size() == 1) {
            return {"Recording received",
                    "\u201c" + e.files.front() + "\u201d is ready to import. Open Tolvarin to choose its project."};
        }
        return {"Recording received", std::to_string(e.files.size()) +
                                          " recordings are ready to import. Open Tolvarin to choose their project."};
    }
};

}  // namespace

notify::Notice notice(const WatchEvent& event) {
    return std::visit(NoticeOf{}, event);
}

}  // namespace tolvarin::watch
