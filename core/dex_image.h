// The in-memory view of a DEX image (plain or embedded in an optimized file):
// pointers into the mapping, never owning it, plus the image's byte length that
// bounds every read made through the view.
#pragma once

#include <cstdint>

#include "core/dex_format.h"
#include "core/dex_header.h"

// Per-image memos: tables and texts that a reader builds once for an image and
// keeps until the image is released. The view keeps a few slots it knows
// nothing about; each memo's owner claims one with a key of its own, the
// address of an ImageMemoKey in the owner's file, so that a new memo changes
// nothing here. Only an image made by parseImage keeps memos (its memoOwner
// is itself); a view bound anywhere else has none, and its readers work
// without. A copy of a parsed view is a view bound by hand too: it may point
// at other bytes and is never released, so it neither sees the memos of the
// image it was copied from nor keeps any of its own.
struct ImageMemoKey {
    const char* name;  // what the memo holds, for a reader of a memory dump
};

// Slots per image; an owner that finds none free works without its memo.
constexpr uint32_t kImageMemoSlots = 4;

struct ImageMemo {
    const ImageMemoKey* key;  // the owner's key, null while the slot is free
    void* data;
    void (*release)(void* data);
    // Set when the memo could not be made: its readers go on without it and
    // never ask for it again.
    bool unavailable;
};

struct DexImage {
    const uint8_t* pOptimizedHeader;  // null for a plain DEX file
    const uint8_t* pHeader;
    const uint8_t* pStringIdTable;  // each table pointer is null when its offset lies past the image
    const uint8_t* pTypeIdTable;
    const uint8_t* pFieldIdTable;
    const uint8_t* pMethodIdTable;
    const uint8_t* pProtoIdTable;
    const uint8_t* pClassDefTable;
    const uint8_t* pLinkArea;
    const uint8_t* pClassLookupChunk;
    const uint8_t* pRegisterMapChunk;
    const uint8_t* pBase;
    uint32_t imageLength;  // bytes readable from pBase: the mapped length, or dexLength
    HeaderItem header;     // decoded copy of the header at pHeader
    // The view itself when parseImage made it; a copy of the view keeps the
    // address of the original.
    const DexImage* memoOwner;
    // Attached by readers of a const image, hence mutable; released with it.
    mutable ImageMemo memos[kImageMemoSlots];
};

enum ParseFlags : uint32_t {
    ParseVerifyChecksums = 1,
    ParseKeepGoing = 2,
    // The caller has summed these very bytes of a plain image and found the
    // sum equal to the stored checksum (as a verification that accepted them
    // has): the checksum test takes the stored value instead of summing again.
    // The parse cannot check this promise. An optimized file's checksums are
    // summed whatever the flag.
    ParseImageChecksumVerified = 4,
};

// Optimized-file chunk tags, little-endian words.
constexpr uint32_t kChunkAEND = 0x41454E44;
constexpr uint32_t kChunkCLKP = 0x434C4B50;
constexpr uint32_t kChunkRMAP = 0x524D4150;

[[nodiscard]] DexImage* parseImage(const uint8_t* data, uint32_t length, uint32_t flags);
// Binds pBase, pHeader, the tables and the link area from the header at base.
// The caller has set imageLength (at least 112) before.
void bindImageSections(DexImage* image, const uint8_t* base);
[[nodiscard]] bool scanOptChunks(const uint8_t* fileStart, uint32_t fileLength, DexImage* image);
// Adler-32 of bytes 12..fileSize of the image; the caller has checked fileSize.
uint32_t imageChecksum(const uint8_t* header);
// Adler-32 of [depsOffset, optOffset + optLength) of the file; the caller has checked the range.
uint32_t optSectionChecksum(const uint8_t* optHeader);
// Releases the image and the memos attached to it.
void releaseImage(DexImage* image);

// How many entries of `entrySize` bytes of the table at image offset
// `tableOff` with `count` entries lie wholly inside the image: no index at or
// above it resolves.
[[nodiscard]] uint32_t tableEntriesInside(const DexImage* image, uint32_t tableOff, uint32_t count,
                                          uint32_t entrySize);

// True when the view is the one parseImage made (not a copy of it, nor a view
// bound by hand, whose memoOwner is null).
[[nodiscard]] inline bool ownsImageMemos(const DexImage* image) { return image->memoOwner == image; }

// The memo attached with `key`, or null (also for a copy).
[[nodiscard]] inline void* imageMemo(const DexImage* image, const ImageMemoKey* key) {
    if (!ownsImageMemos(image)) return nullptr;
    for (const ImageMemo& memo : image->memos) {
        if (memo.key == key) return memo.data;
    }
    return nullptr;
}
// True when a reader may make the memo of `key` now: the image keeps memos,
// has none attached with that key, none failed to be made before, and a slot
// is there for it.
[[nodiscard]] bool imageMemoMayBeMade(const DexImage* image, const ImageMemoKey* key);
// Records that the memo of `key` could not be made (its memory could not be
// had): the image runs without it from then on.
void markImageMemoUnavailable(const DexImage* image, const ImageMemoKey* key);
// Attaches `data` as the memo of `key`, to be freed with `release` when the
// image is released. False (and nothing attached) when the image keeps no
// memos (a copy keeps none), already has one with that key or has no slot
// left: the caller then frees `data`.
[[nodiscard]] bool attachImageMemo(const DexImage* image, const ImageMemoKey* key, void* data,
                                   void (*release)(void* data));
