#pragma once

#include "core/platform/notice_shower.h"

namespace tolvarin::shell {

// Desktop notices through libnotify and the session's notification server.
class LibnotifyNotices final : public NoticeShower {
public:
    LibnotifyNotices();
    ~LibnotifyNotices() override;
    LibnotifyNotices(const LibnotifyNotices&) = delete;
    LibnotifyNotices& operator=(const LibnotifyNotices&) = delete;

    void show(std::string_view title, std::string_view body) override;

private:
    bool ready_ = false;
};

}  // namespace tolvarin::shell
