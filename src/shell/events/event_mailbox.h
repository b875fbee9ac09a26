#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarin::shell {

// The events of the windows' pages that nobody listens to yet. A page that
// is still loading, or has not asked for an event yet, would lose what is
// sent to it (a start-up error above all), so each window keeps what it was
// sent per event name until its page listens to that name. Main loop only.
class EventMailbox {
public:
    // A window that never listens to an event (the pill to the download
    // progress, say) keeps only the latest few of it.
    static constexpr std::size_t kKeptPerEvent = 32;

    // True: the page listens, deliver now. False: the payload was kept.
    bool deliver_or_keep(std::string_view window, std::string_view event, std::string payload_json);
    // The page listens to `event` from now on; answers the payloads kept for
    // it, oldest first, which the caller delivers.
    std::vector<std::string> listen(std::string_view window, std::string_view event);
    // One listener less; with none left, events are kept again.
    void unlisten(std::string_view window, std::string_view event);
    // A new page was loaded in the window: its listeners are gone.
    void page_reset(std::string_view window);

    std::size_t kept(std::string_view window, std::string_view event) const;

private:
    struct Page {
        std::map<std::string, int, std::less<>> listeners;
        std::map<std::string, std::deque<std::string>, std::less<>> kept;
    };

    Page& page(std::string_view window);

    std::map<std::string, Page, std::less<>> pages_;
};

}  // namespace tolvarin::shell
