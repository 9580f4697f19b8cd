// Ownership of malloc'd blocks inside functions with several exits: the block
// is freed on every path. Functions that hand a heap text to their caller
// release() it.
#pragma once

#include <cstdlib>
#include <memory>

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;
