/*
 * Maps whole pages plus one inaccessible page and puts the bytes flush against that page, so that
 * a read just past their end faults at once. init does the work for both constructors; if mapping
 * or protecting fails it returns before setting region_, which the destructor and setReadOnly test
 * for null.
 */
#include "support/guard_page.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

size_t GuardedBuffer::pageSize() {
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : 4096;
}

GuardedBuffer::GuardedBuffer(const std::vector<uint8_t>& bytes) { init(bytes.data(), bytes.size()); }

GuardedBuffer::GuardedBuffer(const uint8_t* bytes, size_t length) { init(bytes, length); }

void GuardedBuffer::init(const uint8_t* bytes, size_t length) {
    const size_t page = pageSize();
    // Rounds up: with 4096-byte pages, 4096 bytes take one page, 4097 take two and 0 take none,
    // leaving only the guard page.
    const size_t dataPages = (length + page - 1) / page;
    regionLength_ = (dataPages + 1) * page;
    void* region = mmap(nullptr, regionLength_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        regionLength_ = 0;
        return;
    }
    uint8_t* base = static_cast<uint8_t*>(region);
    uint8_t* guard = base + dataPages * page;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        munmap(region, regionLength_);
        regionLength_ = 0;
        return;
    }
    region_ = base;
    length_ = length;
    data_ = guard - length;  // the last byte sits just before the guard page
    if (length != 0) std::memcpy(data_, bytes, length);
}

GuardedBuffer::~GuardedBuffer() {
    if (region_ != nullptr) munmap(region_, regionLength_);
}

bool GuardedBuffer::setReadOnly(bool readOnly) {
    if (region_ == nullptr) return false;
    // Leaves out the guard page, which must stay inaccessible.
    const size_t dataLength = regionLength_ - pageSize();
    if (dataLength == 0) return true;
    return mprotect(region_, dataLength, readOnly ? PROT_READ : PROT_READ | PROT_WRITE) == 0;
}
