/*
 * Prints the fixed structures of a parsed image as labelled text lines on standard output. The
 * line helpers at the top share the caller's LineWriter, so each header block is assembled by one
 * writer and closes with an empty line. An optimized file carries a header of its own, reached
 * through pOptimizedHeader; when that pointer is null, both this header and the chunk list are
 * left out. The chunk list reads raw file bytes and relies on the parser having accepted the
 * chain, whereas the class-definition block loads its class data itself and reports a failure on
 * standard error.
 */
#include "tool/header_reports.h"

#include <cstdio>

#include "core/class_data.h"
#include "core/dex_format.h"
#include "core/image_access.h"
#include "core/le_bytes.h"
#include "core/malloc_ptr.h"
#include "core/opt_chunks.h"
#include "platform/line_writer.h"
#include "platform/report_output.h"

namespace {

// Signed decimal form of an unsigned field, as the reports print sizes and indexes.
int32_t asSigned(uint32_t v) { return static_cast<int32_t>(v); }

// The label's padding is part of the literal: callers pad to 20 characters, the length of
// "instance_fields_size", so that the colons line up. A new label must keep that width.
template <size_t N>
void writeLabel(LineWriter& w, const char (&label)[N]) {
    w.lit(label);
    w.lit(": ");
}

// "label: decimal (0x%0Nx)\n".
template <size_t N>
void printDecimalAndHex(LineWriter& w, const char (&label)[N], uint32_t value, int hexDigits) {
    writeLabel(w, label);
    // Only the decimal form is signed: 0xffffffff prints as "-1 (0xffffffff)", while 112 with six
    // digits prints as "112 (0x000070)".
    w.dec(asSigned(value));
    w.lit(" (0x");
    w.hex(value, hexDigits);
    w.lit(")\n");
}

// An offset: "label: decimal (0x%06x)\n".
template <size_t N>
void printOffset(LineWriter& w, const char (&label)[N], uint32_t value) {
    printDecimalAndHex(w, label, value, 6);
}

// "label: decimal\n".
template <size_t N>
void printSize(LineWriter& w, const char (&label)[N], uint32_t value) {
    writeLabel(w, label);
    w.dec(asSigned(value));
    w.put('\n');
}

// "label: %08x\n".
template <size_t N>
void printWord(LineWriter& w, const char (&label)[N], uint32_t value) {
    writeLabel(w, label);
    w.hex(value, 8);
    w.put('\n');
}

void printMagic(LineWriter& w, const uint8_t* bytes) {
    // The raw magic holds a newline and a zero byte, so it is escaped first; text() would
    // otherwise stop at the zero and the newline would split the line.
    char magic[kMagicTextSize];
    renderMagicText(bytes, magic);
    w.lit("magic               : '");
    w.text(magic);
    w.lit("'\n");
}

void reportOptimizedHeader(const uint8_t* optHeader) {
    OptimizedHeader h = decodeOptimizedHeader(optHeader);
    LineWriter w;
    w.lit("Optimized DEX file header:\n");
    printMagic(w, h.magic);
    printOffset(w, "dex_offset          ", h.dexOffset);
    printSize(w, "dex_length          ", h.dexLength);
    printOffset(w, "deps_offset         ", h.depsOffset);
    printSize(w, "deps_length         ", h.depsLength);
    printOffset(w, "opt_offset          ", h.optOffset);
    printSize(w, "opt_length          ", h.optLength);
    printWord(w, "flags               ", h.flags);
    printWord(w, "checksum            ", h.checksum);
    w.put('\n');
}

// Takes the header already decoded in the image, unlike the optimized header, which is decoded
// from its raw bytes on each report.
void reportDexHeader(const HeaderItem& h) {
    LineWriter w;
    w.lit("DEX file header:\n");
    printMagic(w, h.magic);
    printWord(w, "checksum            ", h.checksum);
    // The first two and the last two of the signature's bytes.
    w.lit("signature           : ");
    w.hex(h.signature[0], 2);
    w.hex(h.signature[1], 2);
    w.lit("...");
    w.hex(h.signature[18], 2);
    w.hex(h.signature[19], 2);
    w.put('\n');
    printSize(w, "file_size           ", h.fileSize);
    printSize(w, "header_size         ", h.headerSize);
    printSize(w, "link_size           ", h.linkSize);
    printOffset(w, "link_off            ", h.linkOff);
    printSize(w, "string_ids_size     ", h.stringIdsSize);
    printOffset(w, "string_ids_off      ", h.stringIdsOff);
    printSize(w, "type_ids_size       ", h.typeIdsSize);
    printOffset(w, "type_ids_off        ", h.typeIdsOff);
    printSize(w, "field_ids_size      ", h.fieldIdsSize);
    printOffset(w, "field_ids_off       ", h.fieldIdsOff);
    printSize(w, "method_ids_size     ", h.methodIdsSize);
    printOffset(w, "method_ids_off      ", h.methodIdsOff);
    printSize(w, "class_defs_size     ", h.classDefsSize);
    printOffset(w, "class_defs_off      ", h.classDefsOff);
    printSize(w, "data_size           ", h.dataSize);
    printOffset(w, "data_off            ", h.dataOff);
    w.put('\n');
}

// An unlisted type still gets a text, so the chunk list can show the chunk and go on.
const char* chunkName(uint32_t type) {
    switch (type) {
        case kChunkCLKP: return "class lookup hash table";
        case kChunkRMAP: return "register maps";
        default: return "(unknown chunk type)";
    }
}

}  // namespace

// Each of the 8 bytes becomes one or two characters, so the longest result is 16 characters and
// the terminator, which is exactly kMagicTextSize. Raising the byte count or adding a longer
// escape means raising that constant too.
void renderMagicText(const uint8_t* magic, char* out) {
    char* p = out;
    for (int i = 0; i < 8; ++i) {
        uint8_t b = magic[i];
        // Zero and newline are tested before the general control-character case, which would
        // otherwise turn both into a dot.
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
    // Chunk offsets count from the start of the optimized header, not from the DEX header behind
    // it.
    const uint8_t* fileStart = image->pOptimizedHeader;
    OptimizedHeader h = decodeOptimizedHeader(fileStart);
    out::lit("OPT section contents:\n");

    // The parser's chunk scan accepted this chain with the same step before
    // the image was handed out: every chunk before AEND has its head inside
    // the file, and so has the AEND word.
    uint64_t chunkOff = h.optOffset;
    uint32_t type = readU32LE(fileStart + chunkOff);
    // Zero has this meaning only as the first word of the section; in a later chunk head it would
    // be listed as an unknown type.
    if (type == 0) {
        out::lit("(1.0 format, only class lookup table is present)\n\n");
        return;
    }
    while (type != kChunkAEND) {
        uint32_t size = readU32LE(fileStart + chunkOff + 4);
        // The four letters are the type's bytes from the highest down: 0x434c4b50 prints as
        // "434c4b50 (CLKP)".
        out::printf("Chunk %08x (%c%c%c%c) - %s (%d bytes)\n", type, static_cast<int>((type >> 24) & 0xff),
                    static_cast<int>((type >> 16) & 0xff), static_cast<int>((type >> 8) & 0xff),
                    static_cast<int>(type & 0xff), chunkName(type), asSigned(size));
        chunkOff = nextOptChunkOffset(chunkOff, size);
        // Reading the next type at the end of the pass lets the loop condition see AEND before a
        // size is read or a line printed for it.
        type = readU32LE(fileStart + chunkOff);
    }
    out::newline();
}

void reportClassDefHeader(const DexImage* image, uint32_t classIndex) {
    ClassDefItem def;
    MallocPtr<ClassDataRecord> data;
    // The record stays null both when the definition cannot be read and when its class data cannot
    // be loaded, so the one test below covers both, and def is used only after it was filled.
    // MallocPtr frees the record on return.
    if (classDefAt(image, classIndex, &def)) data.reset(loadImageClassData(image, def.classDataOff));
    if (data == nullptr) {
        std::fputs("Trouble reading class data\n", stderr);
        return;
    }
    LineWriter w;
    w.lit("Class #");
    w.dec(asSigned(classIndex));
    w.lit(" header:\n");
    printSize(w, "class_idx           ", def.classIdx);
    // Flags are padded to four hex digits, not the six of an offset: 0x11 prints as "17 (0x0011)".
    printDecimalAndHex(w, "access_flags        ", def.accessFlags, 4);
    printSize(w, "superclass_idx      ", def.superclassIdx);
    printOffset(w, "interfaces_off      ", def.interfacesOff);
    printSize(w, "source_file_idx     ", def.sourceFileIdx);
    printOffset(w, "annotations_off     ", def.annotationsOff);
    printOffset(w, "class_data_off      ", def.classDataOff);
    // The definition itself holds no member counts, only the offset of the class data they are
    // read from.
    printSize(w, "static_fields_size  ", data->counts.staticFieldsSize);
    printSize(w, "instance_fields_size", data->counts.instanceFieldsSize);
    printSize(w, "direct_methods_size ", data->counts.directMethodsSize);
    printSize(w, "virtual_methods_size", data->counts.virtualMethodsSize);
    w.put('\n');
}
