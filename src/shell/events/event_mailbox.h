#pragma once

#include <cstddef>
#include <deque>
#include <list>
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
    // Pages may emit events under any name with large payloads; what one
    // window keeps is bounded in bytes as well, the oldest going first.
    static constexpr std::size_t kKeptBytesPerWindow = 4 * 1024 * 1024;
    // Counted for each kept payload besides its name and text, so that many
    // tiny events under different names stay bounded too.
    static constexpr std::size_t kKeptOverhead = 64;

    // True: the page listens, deliver now. False: the payload was kept (or,
    // larger than what a window keeps, dropped).
    bool deliver_or_keep(std::string_view window, std::string_view event, std::string payload_json);
    // The page listens to `event` from now on; answers the payloads kept for
    // it, oldest first, which the caller delivers.
    std::vector<std::string> listen(std::string_view window, std::string_view event);
    // One listener less; with none left, events are kept again.
    void unlisten(std::string_view window, std::string_view event);
    // A new page was loaded in the window: its listeners are gone.
    void page_reset(std::string_view window);

    std::size_t kept(std::string_view window, std::string_view event) const;
    // What the window's kept payloads count against kKeptBytesPerWindow.
    std::size_t kept_bytes(std::string_view window) const;

private:
    struct Kept {
        std::string event;
        std::string payload;
    };
    using Arrivals = std::list<Kept>;

    struct Page {
        std::map<std::string, int, std::less<>> listeners;
        // Every kept payload of the window in arrival order, and per event
        // name its own ones, oldest first.
        Arrivals arrivals;
        std::map<std::string, std::deque<Arrivals::iterator>, std::less<>> kept;
        std::size_t bytes = 0;

        void drop_oldest_of(std::map<std::string, std::deque<Arrivals::iterator>, std::less<>>::iterator event);
    };

    static std::size_t cost(std::string_view event, std::string_view payload) {
        return event.size() + payload.size() + kKeptOverhead;
    }

    Page& page(std::string_view window);

    std::map<std::string, Page, std::less<>> pages_;
};

}  // namespace tolvarin::shell
