// The largest single heap allocation made while a LargestAllocation lives, seen through
// the sanitizer's allocation hooks. A build without a sanitizer has no hooks: Measured()
// is then false and the figure means nothing.
#pragma once

#include <atomic>
#include <cstddef>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*))
    __attribute__((weak));

class LargestAllocation {
public:
    LargestAllocation() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                      __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
        measured_ = installed;
        Largest().store(0);
        Watching().store(true);
    }
    ~LargestAllocation() { Watching().store(false); }

    bool Measured() const { return measured_; }
    size_t Bytes() const { return Largest().load(); }

private:
    static std::atomic<bool>& Watching() {
        static std::atomic<bool> watching{false};
        return watching;
    }
    static std::atomic<size_t>& Largest() {
        static std::atomic<size_t> largest{0};
        return largest;
    }
    static void OnMalloc(const volatile void*, size_t size) {
        if (!Watching().load(std::memory_order_relaxed)) return;
        size_t seen = Largest().load(std::memory_order_relaxed);
        while (size > seen && !Largest().compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    static void OnFree(const volatile void*) {}

    bool measured_ = false;
};
