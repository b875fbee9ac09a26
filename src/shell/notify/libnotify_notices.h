#pragma once

#include <string>
#include <string_view>

#include "core/platform/notice_shower.h"

namespace tolvarin::shell {

// A notice's body as the server should get it: file names, titles and error
// texts escaped when the server reads markup, so "<b>" or "&" in them shows
// as written; unchanged for a server that shows bodies as plain text.
std::string notice_body(std::string_view body, bool reads_markup);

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
