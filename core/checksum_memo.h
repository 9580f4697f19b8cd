// The image checksum that a successful verification has just computed, kept
// in one slot so that the parse that follows does not sum the same bytes a
// second time.
//
// The slot is keyed by the image's address, its file size and its stored
// checksum, and it never outlives the bytes it describes: it is emptied at the
// start of every verification, when a mapping is released, and when it is
// taken. A mapping released and another one made at the same address thus
// never finds the old value.
#pragma once

#include <cstdint>

// Remembers `checksum` as the Adler-32 of the image at `header` (its bytes 12
// up to its file size). Only the verifier calls it, after it has accepted the
// image and found `checksum` equal to the stored one.
void rememberImageChecksum(const uint8_t* header, uint32_t checksum);
// Empties the slot.
void forgetImageChecksum();
// The remembered checksum when it was remembered for the image at `header`
// with the file size and stored checksum that image holds now; the slot is
// emptied either way. False when there is none.
[[nodiscard]] bool takeImageChecksum(const uint8_t* header, uint32_t* checksum);
