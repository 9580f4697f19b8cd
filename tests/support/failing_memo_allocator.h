// A memo allocator for tests: it counts the allocations asked for and fails
// every one from the `failFrom`-th on (1 for all), so that a test can see
// that a memo which could not be made is not asked for again. The C library's
// allocator comes back when the scope ends.
#pragma once

#include <cstddef>

class FailingMemoAllocator {
public:
    explicit FailingMemoAllocator(unsigned failFrom);
    ~FailingMemoAllocator();
    FailingMemoAllocator(const FailingMemoAllocator&) = delete;
    FailingMemoAllocator& operator=(const FailingMemoAllocator&) = delete;

    // Allocations asked for since the scope began, and how many failed.
    unsigned attempts() const;
    unsigned failures() const;
};
