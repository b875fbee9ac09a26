/*
 * Keeps idle request handles by origin so that a later request can find an open connection. A
 * PooledEasy carries a handle through one request; its destructor resets the handle and gives it
 * back under the origin it was made with. The deque runs from oldest to newest: take searches from
 * the back, eviction removes from the front.
 */
#include "pipeline/http/easy_pool.h"

#include <utility>

#include "pipeline/http/url_parts.h"

namespace tolvarin::http {

curl::Easy EasyPool::take(std::string_view origin) {
    return idle_.with_locked([&](std::deque<Idle>& idle) {
        for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
            if (it->origin == origin) {
                curl::Easy easy = std::move(it->easy);
                // A reverse iterator's base lies one element further on, so the step forward makes
                // base() point at the element found.
                idle.erase(std::next(it).base());
                return easy;
            }
        }
        return curl::Easy();
    });
}

void EasyPool::give_back(std::string origin, curl::Easy easy) {
    // Closed outside the lock: closing a TLS connection writes to it.
    curl::Easy evicted = idle_.with_locked([&](std::deque<Idle>& idle) {
        idle.push_back(Idle{std::move(origin), std::move(easy)});
        if (idle.size() <= kMaxIdle) return curl::Easy();
        curl::Easy oldest = std::move(idle.front().easy);
        idle.pop_front();
        return oldest;
    });
}

std::size_t EasyPool::idle() const {
    return idle_.with_locked([](const std::deque<Idle>& idle) { return idle.size(); });
}

std::string origin_of(std::string_view url) {
    const auto parts = parse_url(url);
    if (!parts) return {};
    return parts->scheme + "://" + parts->host + ":" + parts->port;
}

PooledEasy::PooledEasy(std::shared_ptr<const Agent> agent, EasyPool& pool, std::string origin, curl::Easy easy)
    : agent_(std::move(agent)), pool_(&pool), origin_(std::move(origin)), easy_(std::move(easy)) {}

PooledEasy::~PooledEasy() {
    // A moved-from object holds no handle and returns nothing.
    if (!easy_) return;
    // The reset clears the options but keeps the handle's live connections, which is what makes
    // pooling worthwhile.
    curl_easy_reset(easy_.get());
    pool_->give_back(std::move(origin_), std::move(easy_));
}

}  // namespace tolvarin::http
