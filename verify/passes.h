// The two passes over the sections of the map list: the item pass (every
// item of every section, in map order) and the link pass (the sections that
// have cross-item checks).
#pragma once

#include <cstdint>

#include "verify/verify_callbacks.h"
#include "verify/verify_state.h"

// How a section is handled in the item pass.
enum class SectionHandler { Header, MapList, Index, Data };

struct SectionKind {
    uint16_t code;
    SectionHandler handler;
    ItemCallback itemCheck;  // null for the header and map-list entries
    uint32_t align;          // item-pass alignment
    ItemCallback linkCheck;  // null when the section has no link check
    uint32_t linkAlign;
};

// The dispatch entry of a section code, or null for a code outside the table.
const SectionKind* sectionKindOf(uint16_t code);

// Both take the map list's image offset; the map pre-check has passed.
bool itemPass(SwapVerifyState* state, uint32_t mapOff);
bool linkPass(SwapVerifyState* state, uint32_t mapOff);

// The same passes with another dispatch table (tests inject their own checks).
using SectionKindLookup = const SectionKind* (*)(uint16_t code);
bool itemPassUsing(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup lookup);
bool linkPassUsing(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup lookup);

// Number of u32 words of the class bitmap for typeIdsSize type ids (at least 1).
uint64_t classBitmapWords(uint32_t typeIdsSize);
