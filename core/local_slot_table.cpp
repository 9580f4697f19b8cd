/*
 * Finds, creates and visits register slots. Above 64 registers a lookup starts at node 0 and takes
 * four bits of the register number per level, until the last level's entry leads to a slot. Links
 * are indices rather than pointers, so they still hold when an array moves as it grows.
 */
#include "core/local_slot_table.h"

#include <cstring>

LocalSlotTable::LocalSlotTable(uint32_t registersSize) : registersSize_(registersSize) {
    assert(registersSize <= 0xffff);
    if (isDirect()) {
        std::memset(direct_, 0, registersSize * sizeof(LocalSlot));
        return;
    }
    // Counts the four-bit digits of the highest register: for 65 registers, 64 >> 4 is 4 and 64 >>
    // 8 is 0, so two levels.
    levels_ = 1;
    while (((registersSize - 1) >> (kDigitBits * levels_)) != 0) levels_++;
    // The inline storage always has room for the root.
    Node* root = nodes_.append();
    assert(root != nullptr);
    *root = Node{};
}

const LocalSlot* LocalSlotTable::findSparse(uint32_t reg) const {
    uint32_t node = 0;
    for (uint32_t level = levels_ - 1; level > 0; level--) {
        node = nodes_[node].child[digit(reg, level)];
        if (node == 0) return nullptr;
    }
    const uint32_t entry = nodes_[node].child[digit(reg, 0)];
    return entry != 0 ? &slots_[entry - 1] : nullptr;
}

LocalSlot* LocalSlotTable::touchSparse(uint32_t reg) {
    uint32_t node = 0;
    for (uint32_t level = levels_ - 1; level > 0; level--) {
        uint32_t next = nodes_[node].child[digit(reg, level)];
        if (next == 0) {
            // At most 1 + 16 + 256 + 4,096 nodes: an index fits in 16 bits.
            next = nodes_.size();
            assert(next <= 0xffff);
            Node* fresh = nodes_.append();
            if (fresh == nullptr) return nullptr;
            *fresh = Node{};
            // The parent is indexed afresh because append may have moved the nodes, and linked
            // only once the child exists and is cleared.
            nodes_[node].child[digit(reg, level)] = static_cast<uint16_t>(next);
        }
        node = next;
    }
    // This reference stays good below, where only slots_ can grow.
    uint16_t& entry = nodes_[node].child[digit(reg, 0)];
    if (entry == 0) {
        LocalSlot* fresh = slots_.append();
        if (fresh == nullptr) return nullptr;
        *fresh = LocalSlot{};
        // One slot per register below 65,535: the index plus one fits in 16 bits.
        assert(slots_.size() <= 0xffff);
        // Read after the append, the size is already the new index plus one: the first slot stores
        // 1.
        entry = static_cast<uint16_t>(slots_.size());
    }
    return &slots_[entry - 1u];
}

void LocalSlotTable::forEachLiveInRegisterOrder(Visitor visit, void* context) const {
    if (!isDirect()) {
        visitNode(0, levels_ - 1, 0, visit, context);
        return;
    }
    for (uint32_t reg = 0; reg < registersSize_; reg++) {
        if (direct_[reg].active) visit(context, reg, direct_[reg]);
    }
}

// Children in digit order give the registers in ascending order.
void LocalSlotTable::visitNode(uint32_t node, uint32_t level, uint32_t prefix, Visitor visit,
                               void* context) const {
    for (uint32_t d = 0; d < kFanOut; d++) {
        const uint32_t child = nodes_[node].child[d];
        if (child == 0) continue;
        // In a two-level tree, digits 4 and 1 give (4 << 4) | 1 = 65.
        const uint32_t reg = (prefix << kDigitBits) | d;
        if (level > 0) {
            visitNode(child, level - 1, reg, visit, context);
        } else if (slots_[child - 1].active) {
            visit(context, reg, slots_[child - 1]);
        }
    }
}
