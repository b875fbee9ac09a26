#pragma once

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Multi-producer, single-consumer FIFO channels for the audio hand-offs and
// the commands of worker threads. A channel ends for the receiver once every
// sender is gone and the queue is drained, and ends for the senders once the
// receiver is gone.
namespace tolvarin::channel {

enum class SendError { Full, Disconnected, Timeout };
enum class RecvError { Empty, Timeout, Disconnected };

// A send that did not happen hands the value back to the caller, so an audio
// thread can decide what to do with a block the channel refused.
template <class T>
struct SendFailure {
    SendError error;
    T value;
};

template <class T>
using SendResult = std::expected<void, SendFailure<T>>;
template <class T>
using RecvResult = std::expected<T, RecvError>;

using Clock = std::chrono::steady_clock;

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

// Where a `select` sleeps while it watches several channels. Each channel
// holds a pointer to it while the select runs and wakes it on a send or when
// its last sender goes.
class SelectWaiter {
public:
    // Called with the channel's lock held; the select unregisters under that
    // same lock before the waiter goes away, so it is alive here.
    void wake() {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        cv_.notify_one();
    }

    // Answers false when the deadline passed without a wake-up. Consumes the
    // wake-up so the next wait sleeps again.
    bool wait_until(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_until(lock, deadline, [&] { return woken_; })) return false;
        woken_ = false;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

// Adding a huge duration to now would overflow the clock; such a wait is
// simply a wait without limit. A negative duration is an immediate deadline.
inline Clock::time_point deadline_after(Clock::duration timeout) {
    const Clock::time_point now = Clock::now();
    if (timeout <= Clock::duration::zero()) return now;
    if (timeout >= Clock::time_point::max() - now) return Clock::time_point::max();
    return now + timeout;
}

inline constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// What the ends of one channel share; every field is guarded by `mutex`.
template <class T>
struct State {
    explicit State(std::size_t cap) : capacity(cap) {}

    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> queue;
    const std::size_t capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
    std::vector<SelectWaiter*> waiters;

    // With the lock held: a receive would not wait.
    bool ready_locked() const { return !queue.empty() || senders == 0; }

    void wake_waiters_locked() {
        for (SelectWaiter* waiter : waiters) waiter->wake();
    }
};

// What channel creation and `select` need from the ends, kept out of their
// public face.
struct Access {
    template <class T>
    static std::pair<Sender<T>, Receiver<T>> make(std::size_t capacity) {
        auto state = std::make_shared<State<T>>(capacity);
        return {Sender<T>(state), Receiver<T>(std::move(state))};
    }

    template <class T>
    static bool ready(const Receiver<T>& rx) {
        std::lock_guard lock(rx.state_->mutex);
        return rx.state_->ready_locked();
    }

    template <class T>
    static void attach(const Receiver<T>& rx, SelectWaiter* waiter) {
        std::lock_guard lock(rx.state_->mutex);
        rx.state_->waiters.push_back(waiter);
    }

    template <class T>
    static void detach(const Receiver<T>& rx, SelectWaiter* waiter) {
        std::lock_guard lock(rx.state_->mutex);
        auto& waiters = rx.state_->waiters;
        waiters.erase(std::find(waiters.begin(), waiters.end(), waiter));
    }
};

}  // namespace detail

// A sending end. Copies share the channel; the receiver sees the end of the
// input when the last copy is destroyed. A moved-from sender may only be
// destroyed or assigned to.
template <class T>
class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Sender(Sender&& other) noexcept = default;
    // One assignment for copy and move: the old channel is let go when the
    // parameter dies.
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Never waits: the producer on an audio thread drops what does not fit.
    SendResult<T> try_send(T value) {
        {
            std::unique_lock lock(state_->mutex);
            if (!state_->receiver_alive) return refuse(SendError::Disconnected, std::move(value));
            if (state_->queue.size() >= state_->capacity) return refuse(SendError::Full, std::move(value));
            push_locked(std::move(value));
        }
        state_->not_empty.notify_one();
        return {};
    }

    // Waits for room as long as it takes; fails once the receiver is gone,
    // also when that happens during the wait.
    SendResult<T> send(T value) { return send_until(std::move(value), Clock::time_point::max()); }

    SendResult<T> send_timeout(T value, Clock::duration timeout) {
        return send_until(std::move(value), detail::deadline_after(timeout));
    }

    // Whether the receiver is gone: nothing sent from now on is delivered.
    bool is_disconnected() const {
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

private:
    friend struct detail::Access;

    explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

    static SendResult<T> refuse(SendError error, T&& value) {
        return std::unexpected(SendFailure<T>{error, std::move(value)});
    }

    void push_locked(T&& value) {
        state_->queue.push_back(std::move(value));
        state_->wake_waiters_locked();
    }

    SendResult<T> send_until(T value, Clock::time_point deadline) {
        {
            std::unique_lock lock(state_->mutex);
            const bool settled = state_->not_full.wait_until(lock, deadline, [&] {
                return !state_->receiver_alive || state_->queue.size() < state_->capacity;
            });
            if (!state_->receiver_alive) return refuse(SendError::Disconnected, std::move(value));
            if (!settled) return refuse(SendError::Timeout, std::move(value));
            push_locked(std::move(value));
        }
        state_->not_empty.notify_one();
        return {};
    }

    void release() {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        if (--state_->senders > 0) return;
        state_->wake_waiters_locked();
        lock.unlock();
        state_->not_empty.notify_all();
    }

    std::shared_ptr<detail::State<T>> state_;
};

// The one receiving end. Destroying it ends the channel for the senders and
// discards what is still queued.
template <class T>
class Receiver {
public:
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            Receiver old(std::move(*this));
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // Waits for a value; Disconnected once every sender is gone and
    // everything they sent has been taken.
    RecvResult<T> recv() { return recv_until(Clock::time_point::max()); }

    RecvResult<T> recv_timeout(Clock::duration timeout) { return recv_until(detail::deadline_after(timeout)); }

    RecvResult<T> try_recv() {
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty()) {
            return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
        }
        return take_locked(lock);
    }

    // Whether every sender is gone. Values sent before may still be queued.
    bool is_disconnected() const {
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0;
    }

private:
    friend struct detail::Access;

    explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

    RecvResult<T> recv_until(Clock::time_point deadline) {
        std::unique_lock lock(state_->mutex);
        const bool settled = state_->not_empty.wait_until(lock, deadline, [&] { return state_->ready_locked(); });
        if (!state_->queue.empty()) return take_locked(lock);
        return std::unexpected(settled ? RecvError::Disconnected : RecvError::Timeout);
    }

    // Takes the front value and releases the lock before waking a sender that
    // waits for room.
    RecvResult<T> take_locked(std::unique_lock<std::mutex>& lock) {
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        lock.unlock();
        state_->not_full.notify_one();
        return value;
    }

    void release() {
        if (!state_) return;
        std::deque<T> discarded;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            discarded.swap(state_->queue);
        }
        state_->not_full.notify_all();
        // `discarded` dies here, outside the lock: the values' destructors
        // never run while a sender could be waiting for it.
    }

    std::shared_ptr<detail::State<T>> state_;
};

// A channel that holds at most `capacity` values (at least 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
    assert(capacity >= 1);
    return detail::Access::make<T>(capacity);
}

// A channel whose senders never wait and never see Full.
template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
    return detail::Access::make<T>(detail::kUnlimited);
}

}  // namespace tolvarin::channel
