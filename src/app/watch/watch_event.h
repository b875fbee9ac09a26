#pragma once

#include <string>
#include <variant>
#include <vector>

#include "app/notify/job_end_notice.h"

namespace tolvarin::watch {

// What the watcher tells the user, each shown as a desktop notice.
struct Importing {
    std::string file;
    std::string project;
};
struct Failed {
    std::string file;
    std::string message;
};
struct Waiting {
    std::vector<std::string> files;
};
using WatchEvent = std::variant<Importing, Failed, Waiting>;

// The title and body of the event's notice.
notify::Notice notice(const WatchEvent& event);

}  // namespace tolvarin::watch
