#include "shell/events/event_mailbox.h"

namespace tolvarin::shell {

EventMailbox::Page& EventMailbox::page(std::string_view window) {
    auto found = pages_.find(window);
    if (found == pages_.end()) found = pages_.emplace(std::string(window), Page{}).first;
    return found->second;
}

bool EventMailbox::deliver_or_keep(std::string_view window, std::string_view event, std::string payload_json) {
    Page& p = page(window);
    if (auto l = p.listeners.find(event); l != p.listeners.end() && l->second > 0) return true;
    auto found = p.kept.find(event);
    if (found == p.kept.end()) found = p.kept.emplace(std::string(event), std::deque<std::string>{}).first;
    found->second.push_back(std::move(payload_json));
    if (found->second.size() > kKeptPerEvent) found->second.pop_front();
    return false;
}

std::vector<std::string> EventMailbox::listen(std::string_view window, std::string_view event) {
    Page& p = page(window);
    auto l = p.listeners.find(event);
    if (l == p.listeners.end()) l = p.listeners.emplace(std::string(event), 0).first;
    ++l->second;
    std::vector<std::string> out;
    if (auto found = p.kept.find(event); found != p.kept.end()) {
        out.assign(std::make_move_iterator(found->second.begin()), std::make_move_iterator(found->second.end()));
        p.kept.erase(found);
    }
    return out;
}

void EventMailbox::unlisten(std::string_view window, std::string_view event) {
    Page& p = page(window);
    if (auto l = p.listeners.find(event); l != p.listeners.end() && --l->second <= 0) p.listeners.erase(l);
}

void EventMailbox::page_reset(std::string_view window) { page(window).listeners.clear(); }

std::size_t EventMailbox::kept(std::string_view window, std::string_view event) const {
    auto p = pages_.find(window);
    if (p == pages_.end()) return 0;
    auto found = p->second.kept.find(event);
    return found == p->second.kept.end() ? 0 : found->second.size();
}

}  // namespace tolvarin::shell
