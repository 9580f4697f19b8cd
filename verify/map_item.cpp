/*
 * Decodes one little-endian map record, skipping the reserved bytes 2 and 3.
 */
#include "verify/map_item.h"

#include "core/le_bytes.h"

MapItem decodeMapItem(const uint8_t* p) { return MapItem{readU16LE(p), readU32LE(p + 4), readU32LE(p + 8)}; }
