// The per-item checks of the verifier's two passes. Each takes the verifier
// state and the (aligned) address of an item's first byte and returns the
// address one past the item's end, or null when the item is refused.
#pragma once

#include <cstdint>

// A forward declaration is enough, since the signatures below only pass the state by pointer; code
// that reads its fields needs verify/verify_state.h.
struct SwapVerifyState;

using ItemCallback = const uint8_t* (*)(const SwapVerifyState* state, const uint8_t* item);

// Item pass.
[[nodiscard]] const uint8_t* itemCheckStringId(const SwapVerifyState* state, const uint8_t* item);
// During the item pass the data map is still being filled, and imageObject, classSeenBits and
// linkMemo are null, so what starts at an offset can be confirmed only in the link pass.
[[nodiscard]] const uint8_t* itemCheckTypeId(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* itemCheckProtoId(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* itemCheckFieldId(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* itemCheckMethodId(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* itemCheckClassDef(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* itemCheckTypeList(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* itemCheckAnnotationSetRefList(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* itemCheckAnnotationSet(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* itemCheckClassData(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* itemCheckCode(const SwapVerifyState* state, const uint8_t* item);
// verifiedStringData later reads past utf16_size and returns a plain pointer, so users of the text
// rely on this check having accepted the units and the terminating zero.
[[nodiscard]] const uint8_t* itemCheckStringData(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* itemCheckDebugInfo(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* itemCheckAnnotation(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* itemCheckEncodedArrayItem(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* itemCheckAnnotationsDirectory(const SwapVerifyState* state, const uint8_t* item);

// Link pass.
[[nodiscard]] const uint8_t* linkCheckStringId(const SwapVerifyState* state, const uint8_t* item);
// The link pass runs only after the item pass has succeeded and the data map is sealed, so offsets
// can be looked up there. linkMemo may still be null.
[[nodiscard]] const uint8_t* linkCheckTypeId(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* linkCheckProtoId(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* linkCheckFieldId(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* linkCheckMethodId(const SwapVerifyState* state, const uint8_t* item);
// Although the state is const, this check sets bits in the bitmap behind classSeenBits: type index
// 37 is bit 5 of word 1. That bitmap exists only during the class_defs link walk.
[[nodiscard]] const uint8_t* linkCheckClassDef(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* linkCheckAnnotationSetRefList(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* linkCheckAnnotationSet(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* linkCheckClassData(const SwapVerifyState* state, const uint8_t* item);
[[nodiscard]] const uint8_t* linkCheckAnnotationsDirectory(const SwapVerifyState* state, const uint8_t* item);
