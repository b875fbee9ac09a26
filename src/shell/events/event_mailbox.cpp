/*
 * Keeps a window's events until its page listens for them. One list holds the payloads in arrival
 * order, and a queue per event name holds iterators into it, so the oldest of the window and the
 * oldest of an event are both at a front. The byte count has to change with each insertion and
 * removal.
 */
#include "shell/events/event_mailbox.h"

namespace tolvarin::shell {

EventMailbox::Page& EventMailbox::page(std::string_view window) {
    auto found = pages_.find(window);
    if (found == pages_.end()) found = pages_.emplace(std::string(window), Page{}).first;
    return found->second;
}

// The cost is taken off while the entry still exists. The map entry may go too, so the caller must
// not use its iterator afterwards.
void EventMailbox::Page::drop_oldest_of(
    std::map<std::string, std::deque<Arrivals::iterator>, std::less<>>::iterator event) {
    const Arrivals::iterator oldest = event->second.front();
    bytes -= cost(oldest->event, oldest->payload);
    arrivals.erase(oldest);
    event->second.pop_front();
    // No entry stays behind for a name with nothing kept.
    if (event->second.empty()) kept.erase(event);
}

bool EventMailbox::deliver_or_keep(std::string_view window, std::string_view event, std::string payload_json) {
    Page& p = page(window);
    if (auto l = p.listeners.find(event); l != p.listeners.end() && l->second > 0) return true;
    const std::size_t size = cost(event, payload_json);
    // Refused before it is stored; otherwise the loop below would push out everything else first.
    if (size > kKeptBytesPerWindow) return false;

    auto found = p.kept.find(event);
    if (found == p.kept.end()) found = p.kept.emplace(std::string(event), std::deque<Arrivals::iterator>{}).first;
    found->second.push_back(p.arrivals.insert(p.arrivals.end(), Kept{std::string(event), std::move(payload_json)}));
    p.bytes += size;
    if (found->second.size() > kKeptPerEvent) p.drop_oldest_of(found);
    // Ends before the list runs empty, since the new payload fits the limit by itself.
    while (p.bytes > kKeptBytesPerWindow) {
        // The window's oldest payload is the oldest of its own event.
        p.drop_oldest_of(p.kept.find(p.arrivals.front().event));
    }
    return false;
}

std::vector<std::string> EventMailbox::listen(std::string_view window, std::string_view event) {
    Page& p = page(window);
    auto l = p.listeners.find(event);
    if (l == p.listeners.end()) l = p.listeners.emplace(std::string(event), 0).first;
    ++l->second;
    std::vector<std::string> out;
    if (auto found = p.kept.find(event); found != p.kept.end()) {
        for (const Arrivals::iterator entry : found->second) {
            // Must come before the move, which may leave the payload empty and its cost too low.
            p.bytes -= cost(entry->event, entry->payload);
            out.push_back(std::move(entry->payload));
            p.arrivals.erase(entry);
        }
        p.kept.erase(found);
    }
    return out;
}

void EventMailbox::unlisten(std::string_view window, std::string_view event) {
    Page& p = page(window);
    if (auto l = p.listeners.find(event); l != p.listeners.end() && --l->second <= 0) p.listeners.erase(l);
}

// Kept payloads stay, so the new page still gets them once it listens.
void EventMailbox::page_reset(std::string_view window) { page(window).listeners.clear(); }

// Looks up with find rather than page(), so asking about an unknown window adds no entry.
std::size_t EventMailbox::kept(std::string_view window, std::string_view event) const {
    auto p = pages_.find(window);
    if (p == pages_.end()) return 0;
    auto found = p->second.kept.find(event);
    return found == p->second.kept.end() ? 0 : found->second.size();
}

std::size_t EventMailbox::kept_bytes(std::string_view window) const {
    auto p = pages_.find(window);
    return p == pages_.end() ? 0 : p->second.bytes;
}

}  // namespace tolvarin::shell
