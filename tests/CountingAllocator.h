#pragma once
// Counting replacements of the global allocation functions: every allocation of the test program
// goes through them, so a test can see whether a call allocated at all, how many blocks are
// still live, and make a chosen allocation, allocations of chosen sizes, or those of chosen
// threads fail. Include this header in exactly one file of a test program; other files of the
// same program that only read or set the counters define OVELLE_ALLOCATION_COUNTERS_ONLY before
// including it.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// Allocations made so far.
inline std::atomic<long> gAllocations{0};
// Blocks allocated and not yet released.
inline std::atomic<long> gLiveAllocations{0};
// The allocation with this number (gAllocations after it) fails; 0 fails none.
inline std::atomic<long> gFailAllocationAt{0};
// Allocations of at least this many bytes fail.
inline std::atomic<std::size_t> gFailAllocationsFrom{SIZE_MAX};
// Allocations of exactly this many bytes fail; 0 fails none.
inline std::atomic<std::size_t> gFailAllocationsOf{0};
// When set, allocations fail while it returns true. It runs on the allocating thread (so it can
// pick threads by name) and must not allocate.
inline std::atomic<bool (*)()> gFailAllocationWhen{nullptr};

#ifndef OVELLE_ALLOCATION_COUNTERS_ONLY
namespace
{
// Out of line, so the compiler does not pair the free below with a new-expression it inlined.
[[gnu::noinline]] void* CountedAllocate(std::size_t size) noexcept
{
    const long number = gAllocations.fetch_add(1, std::memory_order_relaxed) + 1;
    if (number == gFailAllocationAt.load(std::memory_order_relaxed) ||
        size >= gFailAllocationsFrom.load(std::memory_order_relaxed) ||
        (size != 0 && size == gFailAllocationsOf.load(std::memory_order_relaxed)))
        return nullptr;
    if (bool (*when)() = gFailAllocationWhen.load(std::memory_order_relaxed); when && when())
        return nullptr;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p)
        gLiveAllocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}
[[gnu::noinline]] void Release(void* p) noexcept
{
    if (p)
        gLiveAllocations.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}
} // namespace

void* operator new(std::size_t size)
{
    if (void* p = CountedAllocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = CountedAllocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size);
}
void operator delete(void* p) noexcept
{
    Release(p);
}
void operator delete[](void* p) noexcept
{
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Release(p);
}
#endif
