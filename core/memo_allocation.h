// Memory for the per-image memos. Every memo block is taken here, so that a
// test can make the allocations fail and see that a memo which could not be
// made is not asked for again.
#pragma once

#include <cstddef>

// An allocator with the C library's contract: `bytes` of memory (zeroed when
// `zeroed`) to be released with free(), or null.
using MemoAllocator = void* (*)(size_t bytes, bool zeroed);

// `bytes` of memo memory, or null.
[[nodiscard]] void* allocateMemo(size_t bytes, bool zeroed);

// Replaces the allocator (tests only); null restores the C library's.
void setMemoAllocator(MemoAllocator allocator);
