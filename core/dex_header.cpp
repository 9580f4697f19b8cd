/*
 * Copies the two file headers out of raw bytes, one field at a time at their named offsets.
 * Neither decoder judges what it reads: magic, version, sizes and offsets come back as stored and
 * have still to be checked by whoever uses them. The length test has to come before the call, 112
 * bytes for one header and 40 for the other.
 */
#include "core/dex_header.h"

#include "core/le_bytes.h"

HeaderItem decodeHeader(const uint8_t* p) {
    namespace F = HeaderField;
    // The struct starts uninitialized, so a field added to HeaderItem needs its own assignment
    // here.
    HeaderItem h;
    std::memcpy(h.magic, p + F::kMagic, sizeof h.magic);
    h.checksum = readU32LE(p + F::kChecksum);
    std::memcpy(h.signature, p + F::kSignature, sizeof h.signature);
    h.fileSize = readU32LE(p + F::kFileSize);
    h.headerSize = readU32LE(p + F::kHeaderSize);
    h.endianTag = readU32LE(p + F::kEndianTag);
    h.linkSize = readU32LE(p + F::kLinkSize);
    h.linkOff = readU32LE(p + F::kLinkOff);
    h.mapOff = readU32LE(p + F::kMapOff);
    h.stringIdsSize = readU32LE(p + F::kStringIdsSize);
    h.stringIdsOff = readU32LE(p + F::kStringIdsOff);
    h.typeIdsSize = readU32LE(p + F::kTypeIdsSize);
    h.typeIdsOff = readU32LE(p + F::kTypeIdsOff);
    h.protoIdsSize = readU32LE(p + F::kProtoIdsSize);
    h.protoIdsOff = readU32LE(p + F::kProtoIdsOff);
    h.fieldIdsSize = readU32LE(p + F::kFieldIdsSize);
    h.fieldIdsOff = readU32LE(p + F::kFieldIdsOff);
    h.methodIdsSize = readU32LE(p + F::kMethodIdsSize);
    h.methodIdsOff = readU32LE(p + F::kMethodIdsOff);
    h.classDefsSize = readU32LE(p + F::kClassDefsSize);
    h.classDefsOff = readU32LE(p + F::kClassDefsOff);
    h.dataSize = readU32LE(p + F::kDataSize);
    h.dataOff = readU32LE(p + F::kDataOff);
    return h;
}

OptimizedHeader decodeOptimizedHeader(const uint8_t* p) {
    namespace F = OptHeaderField;
    OptimizedHeader h;
    // Takes eight bytes, the four of the magic and the four of the version.
    std::memcpy(h.magic, p + F::kMagic, sizeof h.magic);
    h.dexOffset = readU32LE(p + F::kDexOffset);
    h.dexLength = readU32LE(p + F::kDexLength);
    h.depsOffset = readU32LE(p + F::kDepsOffset);
    h.depsLength = readU32LE(p + F::kDepsLength);
    h.optOffset = readU32LE(p + F::kOptOffset);
    h.optLength = readU32LE(p + F::kOptLength);
    h.flags = readU32LE(p + F::kFlags);
    h.checksum = readU32LE(p + F::kChecksum);
    return h;
}
