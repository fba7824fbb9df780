#pragma once

// Bytes asked of operator new while a piece of work runs: bounds on what a step may allocate,
// checked whatever the time it takes. This header replaces the program's operator new, so one
// source file of a test program includes it, and only one.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace test_support {

inline std::atomic<bool> countingAllocations{false};
inline std::atomic<std::size_t> allocatedBytes{0};

// The bytes `work` asks of operator new on any thread.
template <class F>
std::size_t bytesAllocatedDuring(F &&work) {
    allocatedBytes = 0;
    countingAllocations = true;
    work();
    countingAllocations = false;
    return allocatedBytes;
}

}  // namespace test_support

void *operator new(std::size_t size) {
    if (test_support::countingAllocations.load(std::memory_order_relaxed))
        test_support::allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void *memory) noexcept {
    std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}
