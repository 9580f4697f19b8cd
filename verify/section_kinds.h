// The section kinds: every code a map list may hold, with all that the
// verifier does with its section. The map pre-check and both passes take
// these facts from this one table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/dex_header.h"
#include "verify/map_item.h"
#include "verify/verify_callbacks.h"

// How a section is handled in the item pass.
enum class SectionHandler { Header, MapList, Index, Data };

struct SectionKind {
    uint16_t code;           // a MapItemType
    uint32_t bit;            // in the map pre-check's set of sections seen
    const char* name;        // in "Map is missing %s entry\n"; null for data sections
    SectionHandler handler;  // item pass; data sections' items go into the data map
    ItemCallback itemCheck;  // null for the header and map-list entries
    uint32_t align;          // item-pass alignment
    ItemCallback linkCheck;  // null when the section has no link check
    uint32_t linkAlign;
    // The header's offset and size of an index section; null for the others.
    uint32_t HeaderItem::*headerOff;
    uint32_t HeaderItem::*headerSize;
};

constexpr size_t kSectionKindCount = 18;

// Every section code, in code order.
extern const SectionKind kSectionKinds[kSectionKindCount];

// The table entry of a section code, or null for a code outside the table.
[[nodiscard]] const SectionKind* sectionKindOf(uint16_t code);
