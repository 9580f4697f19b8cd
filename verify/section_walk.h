// The section walkers shared by both passes: the one walker under every
// section (alignment, zero padding, the callback, the end bound, data-map
// registration, lastItem), the index-section and data-section frames around
// it, and the item-pass handlers of the header and map-list entries.
#pragma once

#include <cstdint>

#include "verify/verify_callbacks.h"
#include "verify/verify_state.h"

// Walks `count` items from offset `off`, each aligned to `align` (1 or 4)
// with zero padding, handing each to `callback`. Stores the end offset of the
// last item (`off` for an empty section) in *endOut when endOut is given.
// A non-negative mapType records every item's aligned offset in the data map.
[[nodiscard]] bool walkSectionItems(SwapVerifyState* state, uint32_t off, uint32_t count,
                                    ItemCallback callback, uint32_t align, uint32_t* endOut, int mapType);

// An index section: the map's offset and count must equal the header's, the
// offset must be a multiple of 4, then the items are walked with alignment 4.
[[nodiscard]] bool walkIndexSection(SwapVerifyState* state, uint32_t mapOff, uint32_t mapCount,
                                    uint32_t hdrOff, uint32_t hdrSize, ItemCallback callback,
                                    uint32_t* endOut);

// A data section: it must start inside the data area and end inside it.
[[nodiscard]] bool walkDataSubsection(SwapVerifyState* state, uint32_t off, uint32_t count,
                                      ItemCallback callback, uint32_t align, uint32_t* endOut, int mapType);

// The header entry: one item at offset 0, ending at the header's headerSize.
[[nodiscard]] bool itemPassHeaderEntry(SwapVerifyState* state, uint32_t off, uint32_t count,
                                       uint32_t* endOut);

// The map-list entry: one item at the header's mapOff, ending after its entries.
[[nodiscard]] bool itemPassMapListEntry(SwapVerifyState* state, uint32_t off, uint32_t count,
                                        uint32_t* endOut);
