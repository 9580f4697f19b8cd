/*
 * Spells out the header reports line by line, as text for tests to compare with. dec, hex and
 * offsetText render single numbers, and the three block functions join them with fixed labels. The
 * optimized block takes its values from a field struct, while the other two read theirs back from
 * the image bytes and so follow whatever layout the image has.
 */
#include "support/expected_headers.h"

#include <cstdio>

#include "core/le_bytes.h"

namespace expected {

// The top bit makes the number negative: 0xFFFFFFFF gives "-1".
std::string dec(uint32_t v) { return std::to_string(static_cast<int32_t>(v)); }

std::string hex(const char* format, uint32_t v) {
    // snprintf cuts the result at 31 characters.
    char buf[32];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Six hex digits are a minimum, not a limit: 112 gives "112 (0x000070)", and 0xFFFFFFFF gives "-1
// (0xffffffff)".
std::string offsetText(uint32_t v) { return dec(v) + " (0x" + hex("%06x", v) + ")"; }

std::string optHeaderBlock(const fixture::OptHeaderFields& h) {
    return "Optimized DEX file header:\n"
           "magic               : 'dey\\n036\\0'\n"
           "dex_offset          : " +
           offsetText(h.dexOffset) +
           "\n"
           "dex_length          : " +
           dec(h.dexLength) +
           "\n"
           "deps_offset         : " +
           offsetText(h.depsOffset) +
           "\n"
           "deps_length         : " +
           dec(h.depsLength) +
           "\n"
           "opt_offset          : " +
           offsetText(h.optOffset) +
           "\n"
           "opt_length          : " +
           dec(h.optLength) +
           "\n"
           "flags               : " +
           hex("%08x", h.flags) +
           "\n"
           "checksum            : " +
           hex("%08x", h.checksum) + "\n\n";
}

std::string dexHeaderBlock(const std::vector<uint8_t>& b, size_t at) {
    // Offsets count from the start of the image, not of the buffer. The buffer must hold 112 bytes
    // from there on, since the last field read covers bytes 108 to 111.
    auto u32 = [&](uint32_t off) { return readU32LE(&b[at + off]); };
    auto byteHex = [&](uint32_t off) { return hex("%02x", b[at + off]); };
    // The magic and the header size of 112 are fixed text, so the block fits only images that
    // carry these values.
    return "DEX file header:\n"
           "magic               : 'dex\\n035\\0'\n"
           "checksum            : " +
           hex("%08x", u32(8)) +
           "\n"
           "signature           : " +
           byteHex(12) + byteHex(13) + "..." + byteHex(30) + byteHex(31) +
           "\n"
           "file_size           : " +
           dec(u32(32)) +
           "\n"
           "header_size         : 112\n"
           "link_size           : " +
           dec(u32(44)) +
           "\n"
           "link_off            : " +
           offsetText(u32(48)) +
           "\n"
           "string_ids_size     : " +
           dec(u32(56)) +
           "\n"
           "string_ids_off      : " +
           offsetText(u32(60)) +
           "\n"
           "type_ids_size       : " +
           dec(u32(64)) +
           "\n"
           "type_ids_off        : " +
           offsetText(u32(68)) +
           "\n"
           "field_ids_size      : " +
           dec(u32(80)) +
           "\n"
           "field_ids_off       : " +
           offsetText(u32(84)) +
           "\n"
           "method_ids_size     : " +
           dec(u32(88)) +
           "\n"
           "method_ids_off      : " +
           offsetText(u32(92)) +
           "\n"
           "class_defs_size     : " +
           dec(u32(96)) +
           "\n"
           "class_defs_off      : " +
           offsetText(u32(100)) +
           "\n"
           "data_size           : " +
           dec(u32(104)) +
           "\n"
           "data_off            : " +
           offsetText(u32(108)) +
           "\n"
           "\n";
}

std::string classDefBlock(const fixture::BuiltDex& dex, const std::vector<uint8_t>& b, size_t at,
                          const std::string& cls, const uint32_t counts[4]) {
    // cls must be a class of the image, as the optional is dereferenced directly.
    uint32_t index = *dex.classDefIndex(cls);
    uint32_t off = static_cast<uint32_t>(at) + dex.classDefOff(cls);
    // k counts 32-bit fields, unlike the byte offsets in dexHeaderBlock: u32(6) reads bytes 24 to
    // 27 of the class def.
    auto u32 = [&](uint32_t k) { return readU32LE(&b[off + 4 * k]); };
    // The four counts come from the caller because a class def does not hold them; they stand in
    // the class data that class_data_off points to. Access flags of 17 read "17 (0x0011)".
    return "Class #" + std::to_string(index) +
           " header:\n"
           "class_idx           : " +
           dec(u32(0)) +
           "\n"
           "access_flags        : " +
           dec(u32(1)) + " (0x" + hex("%04x", u32(1)) +
           ")\n"
           "superclass_idx      : " +
           dec(u32(2)) +
           "\n"
           "interfaces_off      : " +
           offsetText(u32(3)) +
           "\n"
           "source_file_idx     : " +
           dec(u32(4)) +
           "\n"
           "annotations_off     : " +
           offsetText(u32(5)) +
           "\n"
           "class_data_off      : " +
           offsetText(u32(6)) +
           "\n"
           "static_fields_size  : " +
           dec(counts[0]) +
           "\n"
           "instance_fields_size: " +
           dec(counts[1]) +
           "\n"
           "direct_methods_size : " +
           dec(counts[2]) +
           "\n"
           "virtual_methods_size: " +
           dec(counts[3]) +
           "\n"
           "\n";
}

}  // namespace expected
