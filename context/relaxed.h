// A value shared between the window thread and the Install worker without a lock.
//
// The installer's shared words (install state, progress fields, a box's open flag)
// are plain loads and stores by design: each is one aligned word and no reader needs
// more than its latest value. Relaxed atomics give exactly that and keep the
// ThreadSanitizer run honest.
#pragma once

#include <atomic>

template <typename T>
class Relaxed {
public:
    constexpr Relaxed(T value = T()) : value_(value) {}
    Relaxed(const Relaxed&) = delete;
    Relaxed& operator=(const Relaxed&) = delete;

    operator T() const { return value_.load(std::memory_order_relaxed); }
    Relaxed& operator=(T value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    // Stores desired only if the value is still expected; on failure expected gets the value seen.
    bool compareExchange(T& expected, T desired) {
        return value_.compare_exchange_strong(expected, desired, std::memory_order_relaxed);
    }

private:
    std::atomic<T> value_;
};
