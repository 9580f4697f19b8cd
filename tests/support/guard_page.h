// A buffer whose last byte sits just before a page with no access rights, so
// that any read past the end faults every time. Maps the data pages plus one
// guard page; RAII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class GuardedBuffer {
public:
    explicit GuardedBuffer(const std::vector<uint8_t>& bytes);
    GuardedBuffer(const uint8_t* bytes, size_t length);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    bool ok() const { return region_ != nullptr; }
    // First byte of the data; data() + size() is the guard page's first byte.
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return length_; }
    uint32_t size32() const { return static_cast<uint32_t>(length_); }

    // Makes the data pages read-only (true) or writable again (false).
    bool setReadOnly(bool readOnly);

    static size_t pageSize();

private:
    void init(const uint8_t* bytes, size_t length);
    uint8_t* region_ = nullptr;
    size_t regionLength_ = 0;
    uint8_t* data_ = nullptr;
    size_t length_ = 0;
};
