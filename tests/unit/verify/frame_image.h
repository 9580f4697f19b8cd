// A hand-laid image for the verifier frame tests: a valid 112-byte header,
// raw items at chosen offsets and a map list given row by row, so that the
// map pre-check, the walkers and the pass drivers can be driven with test
// checks in place of the real ones.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/dex_header.h"
#include "core/le_bytes.h"
#include "platform/korvane_log.h"
#include "verify/section_kinds.h"
#include "verify/verify_state.h"

namespace frame {

struct MapRow {
    uint16_t type;
    uint32_t count;
    uint32_t offset;
};

struct FrameImage {
    std::vector<uint8_t> bytes;
    std::vector<MapRow> rows;
    uint32_t mapOff = 0;

    explicit FrameImage(uint32_t length) : bytes(length, 0) {
        std::memcpy(&bytes[HeaderField::kMagic], kDexMagic, kMagicSize);
        std::memcpy(&bytes[HeaderField::kVersion], kDexVersion, kMagicSize);
        put32(HeaderField::kFileSize, length);
        put32(HeaderField::kHeaderSize, kHeaderSize);
        put32(HeaderField::kEndianTag, kEndianConstant);
    }
    void put8(uint32_t off, uint8_t v) { bytes.at(off) = v; }
    void put16(uint32_t off, uint16_t v) {
        bytes.at(off + 1);
        writeU16LE(&bytes[off], v);
    }
    void put32(uint32_t off, uint32_t v) {
        bytes.at(off + 3);
        writeU32LE(&bytes[off], v);
    }
    uint32_t get32(uint32_t off) const {
        bytes.at(off + 3);
        return readU32LE(&bytes[off]);
    }

    // Writes the map list at mapOff (and the header's mapOff), runs `poke` for
    // last changes, then sets the checksum over [12, fileSize) as far as the
    // bytes go.
    std::vector<uint8_t> build(const std::function<void(FrameImage&)>& poke = {}) {
        put32(HeaderField::kMapOff, mapOff);
        put32(mapOff, static_cast<uint32_t>(rows.size()));
        for (size_t i = 0; i < rows.size(); i++) {
            const uint32_t at = mapOff + 4 + 12 * static_cast<uint32_t>(i);
            put16(at, rows[i].type);
            put16(at + 2, 0);
            put32(at + 4, rows[i].count);
            put32(at + 8, rows[i].offset);
        }
        if (poke) poke(*this);
        fixChecksum();
        return bytes;
    }
    void fixChecksum() {
        uint64_t end = get32(HeaderField::kFileSize);
        if (end > bytes.size()) end = bytes.size();
        if (end < kChecksumStart) return;
        put32(HeaderField::kChecksum,
              static_cast<uint32_t>(adler32(adler32(0L, Z_NULL, 0), bytes.data() + kChecksumStart,
                                            static_cast<uInt>(end - kChecksumStart))));
    }
};

// The base layout (0x100 bytes), every section walked by the test checks:
//   0x00 header; 0x70 string_ids x2; 0x78 type_ids x1; (0x7C..0x80 zero gap)
//   0x80 type_list x2 (blobs of 6 and 8 bytes, 2 zero bytes between);
//   0x90 string_data x2 (blobs of 3 and 5 bytes); 0x98 map_list;
//   data area 0x80..0x100.
// A "blob" is a test item whose first byte is its length.
inline FrameImage baseFrame() {
    FrameImage f(0x100);
    f.put32(HeaderField::kStringIdsSize, 2);
    f.put32(HeaderField::kStringIdsOff, 0x70);
    f.put32(HeaderField::kTypeIdsSize, 1);
    f.put32(HeaderField::kTypeIdsOff, 0x78);
    f.put32(HeaderField::kDataOff, 0x80);
    f.put32(HeaderField::kDataSize, 0x80);
    f.put8(0x80, 6);
    f.put8(0x88, 8);
    f.put8(0x90, 3);
    f.put8(0x93, 5);
    f.mapOff = 0x98;
    f.rows = {{0x0000, 1, 0x00}, {0x0001, 2, 0x70}, {0x0002, 1, 0x78},
              {0x1001, 2, 0x80}, {0x2002, 2, 0x90}, {0x1000, 1, 0x98}};
    return f;
}

// Test checks. An index record has the fixed size of its kind; a blob is as
// long as its first byte says.
inline const uint8_t* endAt(const uint8_t* item, uint64_t length) {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(item) + length);
}
inline const uint8_t* fixed4(const SwapVerifyState*, const uint8_t* item) { return endAt(item, 4); }
inline const uint8_t* fixed8(const SwapVerifyState*, const uint8_t* item) { return endAt(item, 8); }
inline const uint8_t* fixed12(const SwapVerifyState*, const uint8_t* item) { return endAt(item, 12); }
inline const uint8_t* fixed32(const SwapVerifyState*, const uint8_t* item) { return endAt(item, 32); }
inline const uint8_t* blob(const SwapVerifyState* state, const uint8_t* item) {
    if (!imageSpanOk(state, item, 1, "blob")) return nullptr;
    if (item[0] == 0) {
        LOGE("Empty blob\n");
        return nullptr;
    }
    return endAt(item, item[0]);
}

// The item-pass table with test checks; the link column is filled per test.
struct TestKinds {
    // The link check of every section that has one; null: the item check again.
    static ItemCallback link;
    static const SectionKind* lookup(uint16_t code) {
        static SectionKind kinds[kSectionKindCount];
        const SectionKind* real = sectionKindOf(code);
        if (real == nullptr) return nullptr;
        SectionKind& kind = kinds[real - kSectionKinds];
        kind = *real;
        switch (code) {
            case 0x0001:
            case 0x0002: kind.itemCheck = fixed4; break;
            case 0x0003: kind.itemCheck = fixed12; break;
            case 0x0004:
            case 0x0005: kind.itemCheck = fixed8; break;
            case 0x0006: kind.itemCheck = fixed32; break;
            default:
                if (kind.itemCheck != nullptr) kind.itemCheck = blob;
                break;
        }
        if (kind.linkCheck != nullptr) kind.linkCheck = link != nullptr ? link : kind.itemCheck;
        return &kind;
    }
};
inline ItemCallback TestKinds::link = nullptr;

}  // namespace frame
