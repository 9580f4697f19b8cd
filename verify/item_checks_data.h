// The member-list checks of a decoded class_data_item, used by its item check.
#pragma once

#include <cstdint>

#include "core/class_data.h"

struct SwapVerifyState;

// The four lists in order: static fields, instance fields, direct methods,
// virtual methods; logs the entry's line and the list's summary line.
[[nodiscard]] bool checkClassDataLists(const SwapVerifyState* state, const ClassDataRecord* record);
// Index bound, list membership (static or not) and allowed flags per entry.
[[nodiscard]] bool checkClassDataFields(const SwapVerifyState* state, uint32_t count, const FieldEntry* list,
                                        bool mustBeStatic);
// Index bound, list membership (direct or not), allowed flags and code offset.
[[nodiscard]] bool checkClassDataMethods(const SwapVerifyState* state, uint32_t count,
                                         const MethodEntry* list, bool mustBeDirect);
