// Helpers shared by the link-pass checks: the descriptor and name tests, the
// shorty test of prototypes and the owner rules of class data and annotations
// directories. The ten link checks themselves are declared in
// verify_callbacks.h, the index-record reads in index_records.h.
#pragma once

#include <cstdint>

#include "verify/verify_state.h"

// Owner value of a class_data_item or annotations_directory_item that has no
// members: it matches every class.
constexpr uint32_t kNoOwner = 0xFFFFFFFF;

// The descriptor tests of the link checks (checkTypeDescriptor and the
// class, reference and value variants of it).
enum class DescriptorTest { Any, Class, Reference, Value };

// Tests the text of string `stringIdx` as a type descriptor. True when it
// passes. False with *invalid set to the text when the test fails (the caller
// logs its own line with it), or with *invalid null when the text cannot be
// reached (the lookup has logged its line). A text the link pass has already
// found valid for the test is not tested again; the lines and the result are
// those of testing it.
[[nodiscard]] bool linkDescriptorTextPasses(const SwapVerifyState* state, uint32_t stringIdx,
                                            DescriptorTest test, const char** invalid);
// The same for the descriptor of type `typeIdx`.
[[nodiscard]] bool linkTypeDescriptorPasses(const SwapVerifyState* state, uint32_t typeIdx,
                                            DescriptorTest test, const char** invalid);
// The same with checkMemberName for the text of string `nameIdx`.
[[nodiscard]] bool linkMemberNamePasses(const SwapVerifyState* state, uint32_t nameIdx, const char** invalid);

// A shorty character against a type descriptor; isReturn is true for the
// return type. Logs the mismatch and gives false when they disagree.
[[nodiscard]] bool shortyMatchesDescriptor(char shorty, const char* descriptor, bool isReturn);

// Owner of the class_data_item decoded in `record`: the class of its first
// static field, else first instance field, else first direct method, else
// first virtual method; kNoOwner without members. False when a member index
// lies outside its table.
struct ClassDataRecord;
[[nodiscard]] bool classDataOwner(const SwapVerifyState* state, const ClassDataRecord* record,
                                  uint32_t* owner);

// Owner of the annotations_directory_item at `item` (its 16-byte head and
// entries already range-tested by the item pass; tested again here).
[[nodiscard]] bool annotationsDirectoryOwner(const SwapVerifyState* state, const uint8_t* item,
                                             uint32_t* owner);

// True when classDataOff is 0 or the class data there belongs to the class
// classIdx (or has no members). False when it belongs to another class or
// cannot be decoded. Logs nothing of its own. The caller has confirmed a
// class_data_item at the offset through the data map.
[[nodiscard]] bool classDataOwnerMatches(const SwapVerifyState* state, uint32_t classDataOff,
                                         uint32_t classIdx);

// The same for an annotations directory.
[[nodiscard]] bool annotationsOwnerMatches(const SwapVerifyState* state, uint32_t annotationsOff,
                                           uint32_t classIdx);
