// Replaces a test program's whole operator new and delete family with one that throws
// std::bad_alloc whenever the test's ShouldFailAllocation() says so, to show what memory
// running out at a given moment does. The whole family is replaced so that every block goes
// through the same malloc and free (the sanitizers check that they match).
// Include it in exactly one source file of a test program, which defines
// ShouldFailAllocation() (called on every allocation, from any thread).
#pragma once

#include <cstdlib>
#include <new>

bool ShouldFailAllocation();

void* operator new(std::size_t size) {
    if (ShouldFailAllocation()) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#pragma GCC diagnostic pop
