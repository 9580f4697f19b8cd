/*
 * Keeps one checksum in a file-level slot, along with the file size read from the header at that
 * moment. Taking it empties the slot before any comparison, so a mismatch uses the value up too.
 */
#include "core/checksum_memo.h"

#include "core/dex_header.h"
#include "core/le_bytes.h"

namespace {

struct ChecksumSlot {
    const uint8_t* header;  // null when empty
    uint32_t fileSize;
    uint32_t checksum;
};

ChecksumSlot slot{nullptr, 0, 0};

}  // namespace

void rememberImageChecksum(const uint8_t* header, uint32_t checksum) {
    slot = {header, readU32LE(header + HeaderField::kFileSize), checksum};
}

void forgetImageChecksum() { slot = {nullptr, 0, 0}; }

bool takeImageChecksum(const uint8_t* header, uint32_t* checksum) {
    const ChecksumSlot held = slot;
    forgetImageChecksum();
    // The null test keeps an empty slot from matching a null header.
    if (held.header == nullptr || held.header != header) return false;
    if (held.fileSize != readU32LE(header + HeaderField::kFileSize)) return false;
    if (held.checksum != readU32LE(header + HeaderField::kChecksum)) return false;
    *checksum = held.checksum;
    return true;
}
