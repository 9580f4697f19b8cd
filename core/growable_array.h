// An array of plain records that lives inline for its first N elements and
// moves to the heap, doubling, when it outgrows them. Appending never clears
// more than the caller asks for, and a failed growth is a return value.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/malloc_ptr.h"

template <typename T, uint32_t N>
class GrowableArray {
    static_assert(std::is_trivially_copyable<T>::value, "elements are moved with memcpy");
    static_assert(N > 0, "the inline storage holds at least one element");

public:
    GrowableArray() = default;
    GrowableArray(const GrowableArray&) = delete;
    GrowableArray& operator=(const GrowableArray&) = delete;

    uint32_t size() const { return size_; }
    T& operator[](uint32_t i) {
        assert(i < size_);
        return items_[i];
    }
    const T& operator[](uint32_t i) const {
        assert(i < size_);
        return items_[i];
    }

    // A new last element, left as it was (the caller fills it); null when the
    // storage cannot grow.
    [[nodiscard]] T* append() {
        if (size_ == capacity_ && !grow()) return nullptr;
        return &items_[size_++];
    }

private:
    [[nodiscard]] bool grow() {
        if (capacity_ > UINT32_MAX / 2) return false;
        const uint32_t capacity = capacity_ * 2;
        T* bigger = static_cast<T*>(std::malloc(static_cast<size_t>(capacity) * sizeof(T)));
        if (bigger == nullptr) return false;
        std::memcpy(bigger, items_, static_cast<size_t>(size_) * sizeof(T));
        heap_.reset(bigger);
        items_ = bigger;
        capacity_ = capacity;
        return true;
    }

    T inline_[N];
    T* items_ = inline_;
    uint32_t size_ = 0;
    uint32_t capacity_ = N;
    MallocPtr<T> heap_;
};
