#include "verify/verify_dex.h"

#include "core/dex_format.h"
#include "core/dex_header.h"
#include "core/dex_image.h"
#include "core/le_bytes.h"
#include "platform/korvane_log.h"
#include "verify/data_map.h"
#include "verify/map_check.h"
#include "verify/passes.h"
#include "verify/verify_with.h"

namespace {

// The image-level checks, in order, up to the map list's offset; true with
// the state filled and pHeader set.
bool checkImage(SwapVerifyState* state, const uint8_t* data, uint32_t length) {
    // Before the header layout check only the magic, the version, the
    // checksum and the file size are read (bytes 0 to 11 and 32 to 35); an
    // image too short for them is refused here. A longer one that still has
    // no room for the whole header fails the header's range test below.
    if (length < HeaderField::kFileSize + 4) {
        LOGE("ERROR: Image too short for a DEX header (%u bytes)\n", length);
        return false;
    }
    const uint8_t* version = data + HeaderField::kVersion;
    if (!hasMagicBytes(version, kDexVersion)) {
        LOGE("ERROR: Can't byte swap: bad dex version (0x%02x %02x %02x %02x)\n",
             static_cast<unsigned>(version[0]), static_cast<unsigned>(version[1]),
             static_cast<unsigned>(version[2]), static_cast<unsigned>(version[3]));
        return false;
    }
    const uint32_t fileSize = readU32LE(data + HeaderField::kFileSize);
    if (fileSize > length) {
        LOGE("ERROR: Bad length: expected %d, got %d\n", static_cast<int>(fileSize),
             static_cast<int>(length));
        return false;
    }
    if (fileSize < length) {
        LOGW("WARNING: Odd length: expected %d, got %d\n", static_cast<int>(fileSize),
             static_cast<int>(length));
    }
    // The checksum range starts at byte 12; a smaller file size leaves none.
    if (fileSize < kChecksumStart) {
        LOGE("ERROR: File size %u too small for the checksum\n", fileSize);
        return false;
    }
    const uint32_t stored = readU32LE(data + HeaderField::kChecksum);
    const uint32_t computed = imageChecksum(data);
    if (computed != stored) {
        LOGE("ERROR: bad checksum (%08lx, expected %08x)\n", static_cast<unsigned long>(computed), stored);
        return false;
    }

    state->imageBegin = data;
    state->imageLimit = data + length;
    state->imageLength = length;

    if (!checkHeaderLayout(state, data)) return false;

    state->pHeader = data;
    state->header = decodeHeader(data);
    const HeaderItem& h = state->header;

    if (h.headerSize < kHeaderSize) {
        LOGE("ERROR: Small header size %d, struct %d\n", static_cast<int>(h.headerSize),
             static_cast<int>(kHeaderSize));
        return false;
    }
    if (h.headerSize > kHeaderSize) {
        LOGW("WARNING: Large header size %d, struct %d\n", static_cast<int>(h.headerSize),
             static_cast<int>(kHeaderSize));
    }
    if (h.mapOff == 0) {
        LOGE("ERROR: No map found; impossible to byte-swap and verify");
        return false;
    }

    return true;
}

// After the item pass: the data map is complete (from here on it is only
// queried), and the link checks read the image through the verifier's own view.
void prepareLinkPass(SwapVerifyState* state, DexImage* view) {
    dataMapSeal(state->dataMap);
    view->imageLength = state->imageLength;
    bindImageSections(view, state->imageBegin);
    state->imageObject = view;
}

// The last line of a refusal, the data map's release and the result.
int finish(SwapVerifyState* state, bool okay) {
    if (!okay) LOGE("ERROR: Byte swap + verify failed\n");
    if (state->dataMap != nullptr) dataMapRelease(state->dataMap);
    return okay ? 0 : 1;
}

}  // namespace

bool checkHeaderLayout(const SwapVerifyState* state, const uint8_t* header) {
    const uint64_t headerOff = imageOffsetOf(state, header);
    if (!imageRangeOk(state, headerOff, headerOff + kHeaderSize, "pHeader..pHeader + 1")) {
        return false;
    }
    const uint32_t endianTag = readU32LE(header + HeaderField::kEndianTag);
    if (endianTag != kEndianConstant) {
        LOGE("Unexpected endian_tag: 0x%x\n", endianTag);
        return false;
    }
    const uint64_t linkSize = readU32LE(header + HeaderField::kLinkSize);
    const uint64_t linkOff = readU32LE(header + HeaderField::kLinkOff);
    if (!imageRangeOk(state, linkOff, linkOff + linkSize, "linkOff..linkEnd")) return false;
    const uint64_t dataSize = readU32LE(header + HeaderField::kDataSize);
    const uint64_t dataOff = readU32LE(header + HeaderField::kDataOff);
    return imageRangeOk(state, dataOff, dataOff + dataSize, "dataOff..dataEnd");
}

namespace {

// The whole verification of a "dex\n" image with the two passes given.
template <typename ItemPass, typename LinkPass>
int verifyWithPasses(const uint8_t* data, uint32_t length, ItemPass runItemPass, LinkPass runLinkPass) {
    SwapVerifyState state{};
    DexImage view{};
    bool okay = checkImage(&state, data, length) && vetMapList(&state, state.header.mapOff) &&
                runItemPass(&state, state.header.mapOff);
    if (okay) {
        prepareLinkPass(&state, &view);
        okay = runLinkPass(&state, state.header.mapOff);
    }
    return finish(&state, okay);
}

}  // namespace

int verifyDexImage(const uint8_t* data, uint32_t length) {
    return verifyWithPasses(data, length, itemPass, linkPass);
}

int verifyDexImageWith(const uint8_t* data, uint32_t length, SectionKindLookup lookup) {
    return verifyWithPasses(
        data, length,
        [lookup](SwapVerifyState* state, uint32_t mapOff) { return itemPassUsing(state, mapOff, lookup); },
        [lookup](SwapVerifyState* state, uint32_t mapOff) { return linkPassUsing(state, mapOff, lookup); });
}
