#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "core/sync/mutex_protected.h"
#include "pipeline/http/curl_handles.h"

namespace tolvarin::http {

class Agent;

// The idle request handles of one agent. libcurl cannot share one connection
// cache between threads, so each handle keeps its own: a request takes a
// handle whose last request went to the same origin and so finds that
// connection still open. A handle is used by one request at a time.
class EasyPool {
public:
    // Beyond this many idle handles the longest idle one is closed, so a
    // burst of parallel requests does not leave its connections open.
    static constexpr std::size_t kMaxIdle = 8;

    // The most recently returned idle handle for `origin`, or nothing.
    curl::Easy take(std::string_view origin);
    // Keeps a handle that has been reset to its defaults.
    void give_back(std::string origin, curl::Easy easy);
    std::size_t idle() const;

private:
    struct Idle {
        std::string origin;
        curl::Easy easy;
    };
    sync::MutexProtected<std::deque<Idle>> idle_;  // oldest first
};

// "scheme://host:port" of a URL: requests with the same origin can share a
// connection. Empty for a text that is not a URL.
std::string origin_of(std::string_view url);

// A request handle checked out of an agent's pool, set up with the agent's
// options. Dropping it resets the handle, which also forgets every pointer
// into the finished request, and returns it to the pool.
class PooledEasy {
public:
    PooledEasy(std::shared_ptr<const Agent> agent, EasyPool& pool, std::string origin, curl::Easy easy);
    ~PooledEasy();
    PooledEasy(PooledEasy&&) noexcept = default;
    PooledEasy& operator=(PooledEasy&&) = delete;
    PooledEasy(const PooledEasy&) = delete;
    PooledEasy& operator=(const PooledEasy&) = delete;

    CURL* get() const { return easy_.get(); }

private:
    // First, so it goes last: the pool and the share handle that the easy
    // handle refers to live as long as the agent.
    std::shared_ptr<const Agent> agent_;
    EasyPool* pool_;
    std::string origin_;
    curl::Easy easy_;
};

}  // namespace tolvarin::http
