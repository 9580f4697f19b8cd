/*
 * Puts a counting allocator in place of the memo layer's own. Its counters are file-level state,
 * so scopes must not overlap.
 */
#include "support/failing_memo_allocator.h"

#include <cstdlib>

#include "core/memo_allocation.h"

namespace {

unsigned firstFailing = 1;
unsigned attemptCount = 0;
unsigned failureCount = 0;

void* countingAllocate(size_t bytes, bool zeroed) {
    // The count goes up before the test: with firstFailing 3, two calls succeed and the third
    // fails.
    if (++attemptCount >= firstFailing) {
        ++failureCount;
        return nullptr;
    }
    return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
}

}  // namespace

FailingMemoAllocator::FailingMemoAllocator(unsigned failFrom) {
    firstFailing = failFrom;
    attemptCount = 0;
    failureCount = 0;
    setMemoAllocator(countingAllocate);
}

FailingMemoAllocator::~FailingMemoAllocator() { setMemoAllocator(nullptr); }

unsigned FailingMemoAllocator::attempts() const { return attemptCount; }

unsigned FailingMemoAllocator::failures() const { return failureCount; }
