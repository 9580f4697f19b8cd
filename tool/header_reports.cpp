#include "tool/header_reports.h"

#include <cstdio>

#include "core/class_data.h"
#include "core/dex_format.h"
#include "core/image_access.h"
#include "core/le_bytes.h"
#include "core/malloc_ptr.h"
#include "core/opt_chunks.h"

namespace {

// Signed decimal form of an unsigned field, as the reports print sizes and indexes.
int32_t asSigned(uint32_t v) { return static_cast<int32_t>(v); }

// "label : decimal (0xhex)" for an offset.
void printOffset(const char* label, uint32_t value) {
    printf("%s: %d (0x%06x)\n", label, asSigned(value), value);
}

void printSize(const char* label, uint32_t value) { printf("%s: %d\n", label, asSigned(value)); }

void reportOptimizedHeader(const uint8_t* optHeader) {
    OptimizedHeader h = decodeOptimizedHeader(optHeader);
    char magic[kMagicTextSize];
    renderMagicText(h.magic, magic);
    printf("Optimized DEX file header:\n");
    printf("magic               : '%s'\n", magic);
    printOffset("dex_offset          ", h.dexOffset);
    printSize("dex_length          ", h.dexLength);
    printOffset("deps_offset         ", h.depsOffset);
    printSize("deps_length         ", h.depsLength);
    printOffset("opt_offset          ", h.optOffset);
    printSize("opt_length          ", h.optLength);
    printf("flags               : %08x\n", h.flags);
    printf("checksum            : %08x\n", h.checksum);
    printf("\n");
}

void reportDexHeader(const HeaderItem& h) {
    char magic[kMagicTextSize];
    renderMagicText(h.magic, magic);
    printf("DEX file header:\n");
    printf("magic               : '%s'\n", magic);
    printf("checksum            : %08x\n", h.checksum);
    printf("signature           : %02x%02x...%02x%02x\n", static_cast<uint32_t>(h.signature[0]),
           static_cast<uint32_t>(h.signature[1]), static_cast<uint32_t>(h.signature[18]),
           static_cast<uint32_t>(h.signature[19]));
    printSize("file_size           ", h.fileSize);
    printSize("header_size         ", h.headerSize);
    printSize("link_size           ", h.linkSize);
    printOffset("link_off            ", h.linkOff);
    printSize("string_ids_size     ", h.stringIdsSize);
    printOffset("string_ids_off      ", h.stringIdsOff);
    printSize("type_ids_size       ", h.typeIdsSize);
    printOffset("type_ids_off        ", h.typeIdsOff);
    printSize("field_ids_size      ", h.fieldIdsSize);
    printOffset("field_ids_off       ", h.fieldIdsOff);
    printSize("method_ids_size     ", h.methodIdsSize);
    printOffset("method_ids_off      ", h.methodIdsOff);
    printSize("class_defs_size     ", h.classDefsSize);
    printOffset("class_defs_off      ", h.classDefsOff);
    printSize("data_size           ", h.dataSize);
    printOffset("data_off            ", h.dataOff);
    printf("\n");
}

const char* chunkName(uint32_t type) {
    switch (type) {
        case kChunkCLKP: return "class lookup hash table";
        case kChunkRMAP: return "register maps";
        default: return "(unknown chunk type)";
    }
}

}  // namespace

void renderMagicText(const uint8_t* magic, char* out) {
    char* p = out;
    for (int i = 0; i < 8; ++i) {
        uint8_t b = magic[i];
        if (b == 0) {
            *p++ = '\\';
            *p++ = '0';
        } else if (b == '\n') {
            *p++ = '\\';
            *p++ = 'n';
        } else if (b < 32) {
            *p++ = '.';
        } else if (b >= 128) {
            *p++ = '?';
        } else {
            *p++ = static_cast<char>(b);
        }
    }
    *p = '\0';
}

void reportFileHeaders(const DexImage* image) {
    if (image->pOptimizedHeader != nullptr) reportOptimizedHeader(image->pOptimizedHeader);
    reportDexHeader(image->header);
}

void reportOptChunks(const DexImage* image) {
    if (image->pOptimizedHeader == nullptr) return;
    const uint8_t* fileStart = image->pOptimizedHeader;
    OptimizedHeader h = decodeOptimizedHeader(fileStart);
    printf("OPT section contents:\n");

    // The parser's chunk scan accepted this chain with the same step before
    // the image was handed out: every chunk before AEND has its head inside
    // the file, and so has the AEND word.
    uint64_t chunkOff = h.optOffset;
    uint32_t type = readU32LE(fileStart + chunkOff);
    if (type == 0) {
        printf("(1.0 format, only class lookup table is present)\n\n");
        return;
    }
    while (type != kChunkAEND) {
        uint32_t size = readU32LE(fileStart + chunkOff + 4);
        printf("Chunk %08x (%c%c%c%c) - %s (%d bytes)\n", type, static_cast<int>((type >> 24) & 0xff),
               static_cast<int>((type >> 16) & 0xff), static_cast<int>((type >> 8) & 0xff),
               static_cast<int>(type & 0xff), chunkName(type), asSigned(size));
        chunkOff = nextOptChunkOffset(chunkOff, size);
        type = readU32LE(fileStart + chunkOff);
    }
    printf("\n");
}

void reportClassDefHeader(const DexImage* image, uint32_t classIndex) {
    ClassDefItem def;
    MallocPtr<ClassDataRecord> data;
    if (classDefAt(image, classIndex, &def)) data.reset(loadImageClassData(image, def.classDataOff));
    if (data == nullptr) {
        fputs("Trouble reading class data\n", stderr);
        return;
    }
    printf("Class #%d header:\n", asSigned(classIndex));
    printSize("class_idx           ", def.classIdx);
    printf("access_flags        : %d (0x%04x)\n", asSigned(def.accessFlags), def.accessFlags);
    printSize("superclass_idx      ", def.superclassIdx);
    printOffset("interfaces_off      ", def.interfacesOff);
    printSize("source_file_idx     ", def.sourceFileIdx);
    printOffset("annotations_off     ", def.annotationsOff);
    printOffset("class_data_off      ", def.classDataOff);
    printSize("static_fields_size  ", data->counts.staticFieldsSize);
    printSize("instance_fields_size", data->counts.instanceFieldsSize);
    printSize("direct_methods_size ", data->counts.directMethodsSize);
    printSize("virtual_methods_size", data->counts.virtualMethodsSize);
    printf("\n");
}
