#pragma once

#include <string_view>

namespace tolvarin::logging {

// Where log lines go. One call is one line; implementations keep lines from
// different threads whole and hide secrets before anything is written.
class Logger {
public:
    virtual ~Logger() = default;
    virtual void line(std::string_view text) = 0;
};

}  // namespace tolvarin::logging
