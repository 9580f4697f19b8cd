// Opcodes of a debug_info_item's state-machine stream, and the constants of
// its special opcodes.
#pragma once

#include <cstdint>

enum DebugOpcode : uint8_t {
    DBG_END_SEQUENCE = 0x00,
    DBG_ADVANCE_PC = 0x01,
    DBG_ADVANCE_LINE = 0x02,
    DBG_START_LOCAL = 0x03,
    DBG_START_LOCAL_EXTENDED = 0x04,
    DBG_END_LOCAL = 0x05,
    DBG_RESTART_LOCAL = 0x06,
    DBG_SET_PROLOGUE_END = 0x07,
    DBG_SET_EPILOGUE_BEGIN = 0x08,
    DBG_SET_FILE = 0x09,
    DBG_FIRST_SPECIAL = 0x0a,
};

constexpr int32_t kDbgLineBase = -4;
constexpr uint32_t kDbgLineRange = 15;
