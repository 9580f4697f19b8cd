// The debug-information walk: decodes one method's debug_info_item (the
// published DEX debug state machine) and reports source positions and
// local-variable lifetimes through caller-supplied callbacks.
//
// The stream is never trusted: a code item's debugInfoOff is not tied to a
// verified debug_info_item, and optimized files are not verified at all. Every
// byte is read inside the image and every string or type index is resolved
// through the bounded lookups; anything else is an invalid stream.
#pragma once

#include <cstdint>

#include "core/byte_cursor.h"
#include "core/dex_image.h"
#include "core/image_access.h"
#include "core/local_slot_table.h"

// One call per position. A non-zero result ends the walk (live locals are
// still reported).
using PositionCallback = int (*)(void* context, uint32_t address, uint32_t line);

// One call per local-variable lifetime. `beginAddress` holds only the low 16
// bits of the address at which the local became live; `endAddress` is the
// full address at which it stopped. `name` and `descriptor` are null when the
// stream gave none; `signature` is "" when there is none. The texts point into
// the image and must not be freed.
using LocalCallback = void (*)(void* context, uint16_t reg, uint32_t beginAddress, uint32_t endAddress,
                               const char* name, const char* descriptor, const char* signature);

// Walks the debug information of `codeItem` (a code item whose header lies
// inside `image`). `classDescriptor` is the descriptor of the method's class
// (the type of "this"), `protoIdx` its prototype, `accessFlags` its class-data
// flags (only ACC_STATIC is looked at). Either callback may be null. An invalid
// stream logs one error line; the callbacks made before it stand. The walk's
// cost follows the stream and the registers it names, not registersSize; when
// its slot storage cannot grow, the walk ends there without a line.
void walkDebugInfo(const DexImage* image, const CodeItemView* codeItem, const char* classDescriptor,
                   uint32_t protoIdx, uint32_t accessFlags, PositionCallback positionCallback,
                   LocalCallback localCallback, void* context);

// Reads a ULEB128p1 string reference at the cursor and moves the cursor past
// it. 0 gives null ("none"). An index outside the string table or a text that
// does not lie inside the image fails the cursor (and gives null), as does a
// value that runs onto the cursor's limit.
[[nodiscard]] const char* readDebugStringRef(const DexImage* image, ByteCursor* cursor);
// The same for a type reference, giving the type's descriptor text.
[[nodiscard]] const char* readDebugTypeRef(const DexImage* image, ByteCursor* cursor);

// Reports the local of `reg` (a register of the table) when its slot is live
// and the callback is set; the slot is left as it is.
void reportLocalIfLive(void* context, uint32_t reg, uint32_t endAddress, const LocalSlotTable* slots,
                       LocalCallback localCallback);
