// Bounded reads of the index records that the link checks and the string
// access look up by index: the string, type, field and method id tables.
#pragma once

#include <cstdint>

#include "verify/verify_state.h"

// Address of record `idx` of its table. The index is tested against the
// header's table size and the record against the image (64-bit arithmetic);
// a failure logs its line and gives null. The item pass has bounded every
// index the link checks look up, so on an image that reached the link pass
// these tests always pass; they keep the reads inside the tables whatever
// the bytes.
[[nodiscard]] const uint8_t* linkStringIdRecord(const SwapVerifyState* state, uint32_t stringIdx);
[[nodiscard]] const uint8_t* linkTypeIdRecord(const SwapVerifyState* state, uint32_t typeIdx);
[[nodiscard]] const uint8_t* linkFieldIdRecord(const SwapVerifyState* state, uint32_t fieldIdx);
[[nodiscard]] const uint8_t* linkMethodIdRecord(const SwapVerifyState* state, uint32_t methodIdx);

// Class index (zero-extended) of field `fieldIdx` / method `methodIdx`, or
// false when the index lies outside its table.
[[nodiscard]] bool linkFieldClass(const SwapVerifyState* state, uint32_t fieldIdx, uint32_t* classIdx);
[[nodiscard]] bool linkMethodClass(const SwapVerifyState* state, uint32_t methodIdx, uint32_t* classIdx);
