#pragma once

#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace tolvarin::sync {

// A value that can only be reached while its mutex is held: a field of this
// type cannot be touched without its lock.
//
// The lock never refuses entry because an earlier holder failed half-way (an
// exception that unwound its thread): the lock is released on the way out and
// the next holder continues with the value in whatever state it was left.
template <class T>
class MutexProtected {
public:
    MutexProtected() = default;
    explicit MutexProtected(T value) : value_(std::move(value)) {}
    // For values that cannot be moved.
    template <class... Args>
    explicit MutexProtected(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

    MutexProtected(const MutexProtected&) = delete;
    MutexProtected& operator=(const MutexProtected&) = delete;

    // Runs `f` with the value under the lock and answers what `f` answers.
    // The answer is a value, never a reference: nothing of the value may
    // leave the lock.
    template <class F>
    auto with_locked(F&& f) -> std::invoke_result_t<F, T&> {
        static_assert(!std::is_reference_v<std::invoke_result_t<F, T&>>,
                      "copy what you need out of the lock instead of keeping a reference");
        std::lock_guard lock(mutex_);
        return std::invoke(std::forward<F>(f), value_);
    }

    template <class F>
    auto with_locked(F&& f) const -> std::invoke_result_t<F, const T&> {
        static_assert(!std::is_reference_v<std::invoke_result_t<F, const T&>>,
                      "copy what you need out of the lock instead of keeping a reference");
        std::lock_guard lock(mutex_);
        return std::invoke(std::forward<F>(f), value_);
    }

    // The value together with its held lock, for a sequence that keeps the
    // lock across several steps or early returns. The lock is released when
    // the handle goes away.
    template <class V>
    class Locked {
    public:
        Locked(Locked&&) noexcept = default;
        Locked& operator=(Locked&&) noexcept = default;

        V& operator*() const { return *value_; }
        V* operator->() const { return value_; }

    private:
        friend class MutexProtected;
        Locked(std::unique_lock<std::mutex> lock, V& value) : lock_(std::move(lock)), value_(&value) {}

        std::unique_lock<std::mutex> lock_;
        V* value_;
    };

    Locked<T> lock() { return Locked<T>(std::unique_lock(mutex_), value_); }
    Locked<const T> lock() const { return Locked<const T>(std::unique_lock(mutex_), value_); }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace tolvarin::sync
