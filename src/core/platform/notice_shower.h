#pragma once

#include <string_view>

namespace tolvarin {

// Shows a desktop notice with a title line and a body. A notice that cannot
// be shown is dropped: nothing the user started depends on it.
class NoticeShower {
public:
    virtual ~NoticeShower() = default;
    virtual void show(std::string_view title, std::string_view body) = 0;
};

}  // namespace tolvarin
