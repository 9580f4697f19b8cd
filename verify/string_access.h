// The link pass's only way to a string's text. An offset is followed only
// after the data map has confirmed that a string_data_item the item pass
// accepted starts exactly there, so the text is well formed and its
// terminator lies inside the image, whatever order the map gives the index
// sections in.
#pragma once

#include <cstdint>

#include "verify/verify_state.h"

// Text of the string_data_item at image offset `stringDataOff` (past its
// utf16_size), or null after dataMapExpect's line when no string data item
// starts there.
[[nodiscard]] const char* verifiedStringData(const SwapVerifyState* state, uint32_t stringDataOff);

// The stringDataOff of string index `stringIdx`; false (its line logged) when
// the index lies outside the table. The offset itself is not yet confirmed.
[[nodiscard]] bool stringIdDataOff(const SwapVerifyState* state, uint32_t stringIdx, uint32_t* dataOff);

// Text of string index `stringIdx`, or null (its line logged) when the index
// lies outside the table or its data offset is refused.
[[nodiscard]] const char* verifiedStringText(const SwapVerifyState* state, uint32_t stringIdx);

// Descriptor text of type index `typeIdx`, or null as above.
[[nodiscard]] const char* verifiedTypeDescriptor(const SwapVerifyState* state, uint32_t typeIdx);
