/*
 * Sends memo requests through one replaceable function pointer, which starts at the C library's
 * allocator and is never set to null.
 */
#include "core/memo_allocation.h"

#include <cstdlib>

namespace {

void* libraryAllocate(size_t bytes, bool zeroed) {
    return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
}

MemoAllocator currentAllocator = libraryAllocate;

}  // namespace

void* allocateMemo(size_t bytes, bool zeroed) { return currentAllocator(bytes, zeroed); }

void setMemoAllocator(MemoAllocator allocator) {
    currentAllocator = allocator != nullptr ? allocator : libraryAllocate;
}
