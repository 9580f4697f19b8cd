#include "core/local_slot_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Visited {
    std::vector<uint32_t> regs;
    bool slotsMatch = true;
};

void recordVisit(void* context, uint32_t reg, const LocalSlot& slot) {
    Visited* v = static_cast<Visited*>(context);
    v->regs.push_back(reg);
    if (slot.beginAddress != static_cast<uint16_t>(reg)) v->slotsMatch = false;
}

// Every register of the widest file, touched in a scrambled order: the table
// grows to hold them all, each keeps its own slot, and the visit goes up the
// registers. Every other one is left not live and is skipped.
TEST(LocalSlotTable, HoldsEveryRegisterOfTheWidestFile) {
    constexpr uint32_t kRegisters = 0xffff;
    LocalSlotTable table(kRegisters);
    for (uint32_t k = 0; k < kRegisters; k++) {
        const uint32_t reg = (k * 40499u) % kRegisters;  // 40499 is prime to 65535
        EXPECT_EQ(table.find(reg), nullptr);
        LocalSlot* slot = table.touch(reg);
        ASSERT_NE(slot, nullptr);
        EXPECT_FALSE(slot->active);
        slot->beginAddress = static_cast<uint16_t>(reg);
        slot->active = reg % 2 == 0;
    }
    for (uint32_t reg = 0; reg < kRegisters; reg++) {
        const LocalSlot* slot = table.find(reg);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->beginAddress, reg);
        EXPECT_EQ(table.touch(reg), slot);
    }
    Visited visited;
    table.forEachLiveInRegisterOrder(recordVisit, &visited);
    ASSERT_EQ(visited.regs.size(), kRegisters / 2 + 1);
    for (uint32_t i = 0; i < visited.regs.size(); i++) EXPECT_EQ(visited.regs[i], 2 * i);
    EXPECT_TRUE(visited.slotsMatch);
}

}  // namespace
