// What the link pass has already found true about the texts, parameter lists
// and interface lists that many ids refer to, so that each is tested once per
// verification however many ids name it.
//
// Facts are keyed by the image offsets of the data items themselves (the
// string data of a descriptor, name or shorty; a type_list), not by string or
// type indexes: two indexes may lead to the same bytes, and the index tables
// are not yet known to be sorted or unique when another section's checks run.
// Only passed tests are remembered. A failed test ends the pass at once, so a
// check that finds no fact runs its test exactly as it would without the memo
// and logs what it would have logged; a fact only ever stands for a test that
// would pass again, silently, on the same bytes.
//
// The memo is an optimisation only. When memory runs out it stops learning
// (or is absent altogether, a null pointer), every lookup answers "unknown",
// and the checks run their tests again with the same lines and results.
#pragma once

#include <cstdint>

struct LinkMemo;

// Facts about one data item, or'ed together.
enum LinkItemFact : uint8_t {
    // string_data_item: the text is a valid type descriptor (checkTypeDescriptor) ...
    kFactTypeDescriptor = 0x01,
    // ... and it begins with 'L' / '[' / is "V". Only recorded with kFactTypeDescriptor.
    kFactLeadClass = 0x02,
    kFactLeadArray = 0x04,
    kFactLeadVoid = 0x08,
    // string_data_item: the text is a valid member name.
    kFactMemberName = 0x10,
    // type_list: a valid interface list (every entry names a class, none twice).
    kFactInterfaceList = 0x20,
};

// Pairs of data items whose joint test passed.
enum class LinkPairKind {
    // (shorty string data, parameter type_list): the shorty's characters after
    // the first match the list's descriptors one for one.
    ShortyFitsParameters,
    // (type_list of the previous prototype, type_list of this one): the first
    // sorts strictly before the second.
    ParametersInOrder,
};

// A new, empty memo, or null without memory (the pass then runs without one).
[[nodiscard]] LinkMemo* linkMemoCreate();
// Frees the memo (null allowed).
void linkMemoRelease(LinkMemo* memo);

// The facts recorded for the data item at `itemOff`; 0 when none (or no memo).
uint8_t linkMemoItemFacts(const LinkMemo* memo, uint32_t itemOff);
// Adds facts to the item at `itemOff`. Does nothing without a memo, for offset
// 0 (no data item starts there), or when the table cannot grow.
void linkMemoAddItemFacts(LinkMemo* memo, uint32_t itemOff, uint8_t facts);

// Whether the pair (first, second) of `kind` passed before.
[[nodiscard]] bool linkMemoHasPair(const LinkMemo* memo, LinkPairKind kind, uint32_t first, uint32_t second);
// Records that it passed (same conditions as linkMemoAddItemFacts; a pair with
// both offsets 0 is never recorded).
void linkMemoAddPair(LinkMemo* memo, LinkPairKind kind, uint32_t first, uint32_t second);

// One bit per u16 type index (65536 bits in u32 words), all clear, for the
// interface-uniqueness walk; the caller clears every bit it set before it
// returns. Null without a memo.
[[nodiscard]] uint32_t* linkMemoTypeBitmap(LinkMemo* memo);

// Work done by tests that found no fact: bytes of text tested, parameters
// walked and compared, interface entries walked. It grows with the image, not
// with the number of references, which is what tests of hostile images look
// at. Counts nothing without a memo.
void linkMemoCountWork(LinkMemo* memo, uint64_t units);
uint64_t linkMemoWork(const LinkMemo* memo);
