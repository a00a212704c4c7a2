#pragma once

// Counts heap allocations made through the global operator new (every form) by
// the calling thread while a ScopedAllocationCount is alive. The replacement
// operators live in AllocationCounter.cpp; link that file once into a test
// program and never replace operator new anywhere else in it.

#include <cstddef>

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();

    ScopedAllocationCount(const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;

    // Allocations by this thread since the scope opened (paused time excluded).
    std::size_t count() const noexcept;

    // Lets a test do set-up work (for example automate parameters the way a
    // host does on its own thread) inside the scope without counting it.
    void pause() noexcept;
    void resume() noexcept;

private:
    std::size_t startCount;
    std::size_t pausedCount = 0;
    std::size_t pausedAt = 0;
    bool paused = false;
    bool wasCounting;
};
