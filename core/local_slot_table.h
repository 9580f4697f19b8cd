// The debug walk's local-variable state: one slot per register.
//
// A code item may declare up to 65,535 registers while its stream names only
// a few, so the table costs what the touched registers cost, never the
// declared count. Up to 64 registers (most methods) the slots are a direct
// table inside the object, cleared for the registers declared. Above that, a
// radix tree over the register number (four bits a level, as many levels as
// the register count needs) leads to each touched register's slot, and slots
// are handed out in the order their registers are first touched; a new table
// clears its root node only. Nodes and slots live inline at first and move to
// the heap when a stream touches more registers.
#pragma once

#include <cassert>
#include <cstdint>

#include "core/growable_array.h"

// The walk's state for one register.
struct LocalSlot {
    const char* localName;
    const char* localType;
    const char* localSignature;
    uint16_t beginAddress;
    bool active;
};

class LocalSlotTable {
public:
    // A table for registers 0 .. registersSize - 1 (registersSize up to 65,535).
    explicit LocalSlotTable(uint32_t registersSize);
    LocalSlotTable(const LocalSlotTable&) = delete;
    LocalSlotTable& operator=(const LocalSlotTable&) = delete;

    // The slot of `reg`, null when there is none yet; a slot the stream has
    // not touched is all zero (no local, nothing live).
    [[nodiscard]] const LocalSlot* find(uint32_t reg) const {
        assert(reg < registersSize_);
        return isDirect() ? &direct_[reg] : findSparse(reg);
    }
    [[nodiscard]] LocalSlot* find(uint32_t reg) {
        return const_cast<LocalSlot*>(static_cast<const LocalSlotTable*>(this)->find(reg));
    }
    // The slot of `reg`, made (all zero) when there is none yet; null when the
    // storage cannot grow.
    [[nodiscard]] LocalSlot* touch(uint32_t reg) {
        assert(reg < registersSize_);
        return isDirect() ? &direct_[reg] : touchSparse(reg);
    }

    // Calls `visit` for every live slot, in ascending register order.
    using Visitor = void (*)(void* context, uint32_t reg, const LocalSlot& slot);
    void forEachLiveInRegisterOrder(Visitor visit, void* context) const;

private:
    static constexpr uint32_t kDirectSlots = 64;
    static constexpr uint32_t kDigitBits = 4;
    static constexpr uint32_t kFanOut = 1u << kDigitBits;
    // Enough for the registers most wider methods touch.
    static constexpr uint32_t kInlineNodes = 32;
    static constexpr uint32_t kInlineSlots = 32;

    // An inner node holds node indices (0: none, the root is never a child);
    // a last-level node holds slot indices plus one (0: not touched).
    struct Node {
        uint16_t child[kFanOut];
    };

    bool isDirect() const { return registersSize_ <= kDirectSlots; }
    static uint32_t digit(uint32_t reg, uint32_t level) {
        return (reg >> (kDigitBits * level)) & (kFanOut - 1);
    }
    const LocalSlot* findSparse(uint32_t reg) const;
    LocalSlot* touchSparse(uint32_t reg);
    void visitNode(uint32_t node, uint32_t level, uint32_t prefix, Visitor visit, void* context) const;

    uint32_t registersSize_;
    LocalSlot direct_[kDirectSlots];
    // The tree: levels_ levels, the root at node 0.
    uint32_t levels_ = 0;
    GrowableArray<Node, kInlineNodes> nodes_;
    GrowableArray<LocalSlot, kInlineSlots> slots_;
};
