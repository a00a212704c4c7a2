/*
 * Replaces every form of the global operator new and delete so that each allocation made by a
 * thread increments that thread's counter, but only while its counting flag is on.
 * ScopedAllocationCount turns the flag on for its lifetime. It keeps the counter value from its
 * start and restores the previous flag on destruction, so scopes can nest. pause() and resume()
 * switch the flag off and back on, and allocations counted in between are left out. All memory
 * comes from malloc or aligned_alloc, and every delete form releases it with free.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Plain thread-locals of trivial types: reading them never allocates.
thread_local bool countingThisThread = false;
thread_local std::size_t allocationsThisThread = 0;

// Only the calling thread's flag and counter are touched, so allocations by other threads never
// reach this thread's count.
void noteAllocation() noexcept
{
    if (countingThisThread)
        ++allocationsThisThread;
}

void* allocate(std::size_t size) noexcept
{
    noteAllocation();
    // malloc(0) may return null, which orThrow would turn into bad_alloc; asking for one byte
    // gives a distinct non-null pointer for a zero-size new.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept
{
    noteAllocation();
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc requires the size to be a multiple of the alignment. For example, 100 bytes at
    // alignment 64 becomes 128, and 0 bytes becomes 64.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    return std::aligned_alloc(align, rounded);
}

// Used only by the throwing forms; the nothrow forms return the null pointer as it is.
void* orThrow(void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

// The destructor puts back the earlier flag instead of clearing it, so an enclosing scope keeps
// counting after an inner one ends.
ScopedAllocationCount::ScopedAllocationCount() noexcept
    : startCount(allocationsThisThread), wasCounting(countingThisThread)
{
    countingThisThread = true;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    countingThisThread = wasCounting;
}

std::size_t ScopedAllocationCount::count() const noexcept
{
    // While paused, the reading is frozen where pause() took it. For example, starting at 10 and
    // pausing at 13 gives 3 until resume(), whatever happens in between.
    const std::size_t now = paused ? pausedAt : allocationsThisThread;
    return now - startCount - pausedCount;
}

void ScopedAllocationCount::pause() noexcept
{
    // A second pause() is ignored, and so is resume() without a pause, so pausedAt is never
    // overwritten mid-pause.
    if (paused)
        return;
    paused = true;
    pausedAt = allocationsThisThread;
    countingThisThread = false;
}

void ScopedAllocationCount::resume() noexcept
{
    if (!paused)
        return;
    paused = false;
    // Any allocations counted during the pause can only come from something that re-enabled
    // counting on this thread. They are added to pausedCount so count() leaves them out.
    pausedCount += allocationsThisThread - pausedAt;
    countingThisThread = true;
}

// The replaceable global allocation functions.
void* operator new(std::size_t size) { return orThrow(allocate(size)); }
void* operator new[](std::size_t size) { return orThrow(allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, a);
}

// Size and alignment arguments are ignored: free releases memory from both malloc and
// aligned_alloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
