/*
 * Describes Dalvik bytecode to the disassembler: for each opcode byte, its mnemonic and that
 * text's length, its instruction format, its width in 16-bit code units and the kind of operand it
 * refers to. The opcode is itself the array index, so a lookup is one read with no search. Opcode
 * 0x6e, for example, gives "invoke-virtual", length 14, Format35c, 3 units and OperandMethod. The
 * constant arrays are filled at compile time from one list of rows. The two make functions then
 * produce heap copies of the widths and formats, and their results have to be in instrWidthTable
 * and instrFormatTable before a method is disassembled.
 */
#include "disasm/opcode_tables.h"

#include <cstdlib>
#include <cstring>

#include "platform/korvane_log.h"

// The instruction set, opcodes 0x00 to 0xfe, as (opcode, mnemonic, format,
// width, operand kind). Opcode 0xff is unused and kept outside the list, since
// the width table proper has no entry for it. The four constant tables below
// are made from this one list so that they cannot disagree.
#define QUORLEX_OPCODE_LIST(X)                                           \
    X(0x00, "nop", Format10x, 1, OperandPlain)                           \
    X(0x01, "move", Format12x, 1, OperandPlain)                          \
    X(0x02, "move/from16", Format22x, 2, OperandPlain)                   \
    X(0x03, "move/16", Format32x, 3, OperandPlain)                       \
    X(0x04, "move-wide", Format12x, 1, OperandPlain)                     \
    X(0x05, "move-wide/from16", Format22x, 2, OperandPlain)              \
    X(0x06, "move-wide/16", Format32x, 3, OperandPlain)                  \
    X(0x07, "move-object", Format12x, 1, OperandPlain)                   \
    X(0x08, "move-object/from16", Format22x, 2, OperandPlain)            \
    X(0x09, "move-object/16", Format32x, 3, OperandPlain)                \
    X(0x0a, "move-result", Format11x, 1, OperandPlain)                   \
    X(0x0b, "move-result-wide", Format11x, 1, OperandPlain)              \
    X(0x0c, "move-result-object", Format11x, 1, OperandPlain)            \
    X(0x0d, "move-exception", Format11x, 1, OperandPlain)                \
    X(0x0e, "return-void", Format10x, 1, OperandPlain)                   \
    X(0x0f, "return", Format11x, 1, OperandPlain)                        \
    X(0x10, "return-wide", Format11x, 1, OperandPlain)                   \
    X(0x11, "return-object", Format11x, 1, OperandPlain)                 \
    X(0x12, "const/4", Format11n, 1, OperandPlain)                       \
    X(0x13, "const/16", Format21s, 2, OperandPlain)                      \
    X(0x14, "const", Format31i, 3, OperandPlain)                         \
    X(0x15, "const/high16", Format21h, 2, OperandHigh16)                 \
    X(0x16, "const-wide/16", Format21s, 2, OperandPlain)                 \
    X(0x17, "const-wide/32", Format31i, 3, OperandPlain)                 \
    X(0x18, "const-wide", Format51l, 5, OperandPlain)                    \
    X(0x19, "const-wide/high16", Format21h, 2, OperandWideHigh16)        \
    X(0x1a, "const-string", Format21c, 2, OperandString)                 \
    X(0x1b, "const-string/jumbo", Format31c, 3, OperandString)           \
    X(0x1c, "const-class", Format21c, 2, OperandType)                    \
    X(0x1d, "monitor-enter", Format11x, 1, OperandPlain)                 \
    X(0x1e, "monitor-exit", Format11x, 1, OperandPlain)                  \
    X(0x1f, "check-cast", Format21c, 2, OperandType)                     \
    X(0x20, "instance-of", Format22c, 2, OperandType)                    \
    X(0x21, "array-length", Format12x, 1, OperandPlain)                  \
    X(0x22, "new-instance", Format21c, 2, OperandType)                   \
    X(0x23, "new-array", Format22c, 2, OperandType)                      \
    X(0x24, "filled-new-array", Format35c, 3, OperandType)               \
    X(0x25, "filled-new-array/range", Format3rc, 3, OperandType)         \
    X(0x26, "fill-array-data", Format31t, 3, OperandPlain)               \
    X(0x27, "throw", Format11x, 1, OperandPlain)                         \
    X(0x28, "goto", Format10t, 1, OperandPlain)                          \
    X(0x29, "goto/16", Format20t, 2, OperandPlain)                       \
    X(0x2a, "goto/32", Format30t, 3, OperandPlain)                       \
    X(0x2b, "packed-switch", Format31t, 3, OperandPlain)                 \
    X(0x2c, "sparse-switch", Format31t, 3, OperandPlain)                 \
    X(0x2d, "cmpl-float", Format23x, 2, OperandPlain)                    \
    X(0x2e, "cmpg-float", Format23x, 2, OperandPlain)                    \
    X(0x2f, "cmpl-double", Format23x, 2, OperandPlain)                   \
    X(0x30, "cmpg-double", Format23x, 2, OperandPlain)                   \
    X(0x31, "cmp-long", Format23x, 2, OperandPlain)                      \
    X(0x32, "if-eq", Format22t, 2, OperandPlain)                         \
    X(0x33, "if-ne", Format22t, 2, OperandPlain)                         \
    X(0x34, "if-lt", Format22t, 2, OperandPlain)                         \
    X(0x35, "if-ge", Format22t, 2, OperandPlain)                         \
    X(0x36, "if-gt", Format22t, 2, OperandPlain)                         \
    X(0x37, "if-le", Format22t, 2, OperandPlain)                         \
    X(0x38, "if-eqz", Format21t, 2, OperandPlain)                        \
    X(0x39, "if-nez", Format21t, 2, OperandPlain)                        \
    X(0x3a, "if-ltz", Format21t, 2, OperandPlain)                        \
    X(0x3b, "if-gez", Format21t, 2, OperandPlain)                        \
    X(0x3c, "if-gtz", Format21t, 2, OperandPlain)                        \
    X(0x3d, "if-lez", Format21t, 2, OperandPlain)                        \
    X(0x3e, "UNUSED", FormatNone, 0, OperandPlain)                       \
    X(0x3f, "UNUSED", FormatNone, 0, OperandPlain)                       \
    X(0x40, "UNUSED", FormatNone, 0, OperandPlain)                       \
    X(0x41, "UNUSED", FormatNone, 0, OperandPlain)                       \
    X(0x42, "UNUSED", FormatNone, 0, OperandPlain)                       \
    X(0x43, "UNUSED", FormatNone, 0, OperandPlain)                       \
    X(0x44, "aget", Format23x, 2, OperandPlain)                          \
    X(0x45, "aget-wide", Format23x, 2, OperandPlain)                     \
    X(0x46, "aget-object", Format23x, 2, OperandPlain)                   \
    X(0x47, "aget-boolean", Format23x, 2, OperandPlain)                  \
    X(0x48, "aget-byte", Format23x, 2, OperandPlain)                     \
    X(0x49, "aget-char", Format23x, 2, OperandPlain)                     \
    X(0x4a, "aget-short", Format23x, 2, OperandPlain)                    \
    X(0x4b, "aput", Format23x, 2, OperandPlain)                          \
    X(0x4c, "aput-wide", Format23x, 2, OperandPlain)                     \
    X(0x4d, "aput-object", Format23x, 2, OperandPlain)                   \
    X(0x4e, "aput-boolean", Format23x, 2, OperandPlain)                  \
    X(0x4f, "aput-byte", Format23x, 2, OperandPlain)                     \
    X(0x50, "aput-char", Format23x, 2, OperandPlain)                     \
    X(0x51, "aput-short", Format23x, 2, OperandPlain)                    \
    X(0x52, "iget", Format22c, 2, OperandField)                          \
    X(0x53, "iget-wide", Format22c, 2, OperandField)                     \
    X(0x54, "iget-object", Format22c, 2, OperandField)                   \
    X(0x55, "iget-boolean", Format22c, 2, OperandField)                  \
    X(0x56, "iget-byte", Format22c, 2, OperandField)                     \
    X(0x57, "iget-char", Format22c, 2, OperandField)                     \
    X(0x58, "iget-short", Format22c, 2, OperandField)                    \
    X(0x59, "iput", Format22c, 2, OperandField)                          \
    X(0x5a, "iput-wide", Format22c, 2, OperandField)                     \
    X(0x5b, "iput-object", Format22c, 2, OperandField)                   \
    X(0x5c, "iput-boolean", Format22c, 2, OperandField)                  \
    X(0x5d, "iput-byte", Format22c, 2, OperandField)                     \
    X(0x5e, "iput-char", Format22c, 2, OperandField)                     \
    X(0x5f, "iput-short", Format22c, 2, OperandField)                    \
    X(0x60, "sget", Format21c, 2, OperandField)                          \
    X(0x61, "sget-wide", Format21c, 2, OperandField)                     \
    X(0x62, "sget-object", Format21c, 2, OperandField)                   \
    X(0x63, "sget-boolean", Format21c, 2, OperandField)                  \
    X(0x64, "sget-byte", Format21c, 2, OperandField)                     \
    X(0x65, "sget-char", Format21c, 2, OperandField)                     \
    X(0x66, "sget-short", Format21c, 2, OperandField)                    \
    X(0x67, "sput", Format21c, 2, OperandField)                          \
    X(0x68, "sput-wide", Format21c, 2, OperandField)                     \
    X(0x69, "sput-object", Format21c, 2, OperandField)                   \
    X(0x6a, "sput-boolean", Format21c, 2, OperandField)                  \
    X(0x6b, "sput-byte", Format21c, 2, OperandField)                     \
    X(0x6c, "sput-char", Format21c, 2, OperandField)                     \
    X(0x6d, "sput-short", Format21c, 2, OperandField)                    \
    X(0x6e, "invoke-virtual", Format35c, 3, OperandMethod)               \
    X(0x6f, "invoke-super", Format35c, 3, OperandMethod)                 \
    X(0x70, "invoke-direct", Format35c, 3, OperandMethod)                \
    X(0x71, "invoke-static", Format35c, 3, OperandMethod)                \
    X(0x72, "invoke-interface", Format35c, 3, OperandMethod)             \
    X(0x73, "UNUSED", FormatNone, 0, OperandPlain)                       \
    X(0x74, "invoke-virtual/range", Format3rc, 3, OperandMethod)         \
    X(0x75, "invoke-super/range", Format3rc, 3, OperandMethod)           \
    X(0x76, "invoke-direct/range", Format3rc, 3, OperandMethod)          \
    X(0x77, "invoke-static/range", Format3rc, 3, OperandMethod)          \
    X(0x78, "invoke-interface/range", Format3rc, 3, OperandMethod)       \
    X(0x79, "UNUSED", FormatNone, 0, OperandPlain)                       \
    X(0x7a, "UNUSED", FormatNone, 0, OperandPlain)                       \
    X(0x7b, "neg-int", Format12x, 1, OperandPlain)                       \
    X(0x7c, "not-int", Format12x, 1, OperandPlain)                       \
    X(0x7d, "neg-long", Format12x, 1, OperandPlain)                      \
    X(0x7e, "not-long", Format12x, 1, OperandPlain)                      \
    X(0x7f, "neg-float", Format12x, 1, OperandPlain)                     \
    X(0x80, "neg-double", Format12x, 1, OperandPlain)                    \
    X(0x81, "int-to-long", Format12x, 1, OperandPlain)                   \
    X(0x82, "int-to-float", Format12x, 1, OperandPlain)                  \
    X(0x83, "int-to-double", Format12x, 1, OperandPlain)                 \
    X(0x84, "long-to-int", Format12x, 1, OperandPlain)                   \
    X(0x85, "long-to-float", Format12x, 1, OperandPlain)                 \
    X(0x86, "long-to-double", Format12x, 1, OperandPlain)                \
    X(0x87, "float-to-int", Format12x, 1, OperandPlain)                  \
    X(0x88, "float-to-long", Format12x, 1, OperandPlain)                 \
    X(0x89, "float-to-double", Format12x, 1, OperandPlain)               \
    X(0x8a, "double-to-int", Format12x, 1, OperandPlain)                 \
    X(0x8b, "double-to-long", Format12x, 1, OperandPlain)                \
    X(0x8c, "double-to-float", Format12x, 1, OperandPlain)               \
    X(0x8d, "int-to-byte", Format12x, 1, OperandPlain)                   \
    X(0x8e, "int-to-char", Format12x, 1, OperandPlain)                   \
    X(0x8f, "int-to-short", Format12x, 1, OperandPlain)                  \
    X(0x90, "add-int", Format23x, 2, OperandPlain)                       \
    X(0x91, "sub-int", Format23x, 2, OperandPlain)                       \
    X(0x92, "mul-int", Format23x, 2, OperandPlain)                       \
    X(0x93, "div-int", Format23x, 2, OperandPlain)                       \
    X(0x94, "rem-int", Format23x, 2, OperandPlain)                       \
    X(0x95, "and-int", Format23x, 2, OperandPlain)                       \
    X(0x96, "or-int", Format23x, 2, OperandPlain)                        \
    X(0x97, "xor-int", Format23x, 2, OperandPlain)                       \
    X(0x98, "shl-int", Format23x, 2, OperandPlain)                       \
    X(0x99, "shr-int", Format23x, 2, OperandPlain)                       \
    X(0x9a, "ushr-int", Format23x, 2, OperandPlain)                      \
    X(0x9b, "add-long", Format23x, 2, OperandPlain)                      \
    X(0x9c, "sub-long", Format23x, 2, OperandPlain)                      \
    X(0x9d, "mul-long", Format23x, 2, OperandPlain)                      \
    X(0x9e, "div-long", Format23x, 2, OperandPlain)                      \
    X(0x9f, "rem-long", Format23x, 2, OperandPlain)                      \
    X(0xa0, "and-long", Format23x, 2, OperandPlain)                      \
    X(0xa1, "or-long", Format23x, 2, OperandPlain)                       \
    X(0xa2, "xor-long", Format23x, 2, OperandPlain)                      \
    X(0xa3, "shl-long", Format23x, 2, OperandPlain)                      \
    X(0xa4, "shr-long", Format23x, 2, OperandPlain)                      \
    X(0xa5, "ushr-long", Format23x, 2, OperandPlain)                     \
    X(0xa6, "add-float", Format23x, 2, OperandPlain)                     \
    X(0xa7, "sub-float", Format23x, 2, OperandPlain)                     \
    X(0xa8, "mul-float", Format23x, 2, OperandPlain)                     \
    X(0xa9, "div-float", Format23x, 2, OperandPlain)                     \
    X(0xaa, "rem-float", Format23x, 2, OperandPlain)                     \
    X(0xab, "add-double", Format23x, 2, OperandPlain)                    \
    X(0xac, "sub-double", Format23x, 2, OperandPlain)                    \
    X(0xad, "mul-double", Format23x, 2, OperandPlain)                    \
    X(0xae, "div-double", Format23x, 2, OperandPlain)                    \
    X(0xaf, "rem-double", Format23x, 2, OperandPlain)                    \
    X(0xb0, "add-int/2addr", Format12x, 1, OperandPlain)                 \
    X(0xb1, "sub-int/2addr", Format12x, 1, OperandPlain)                 \
    X(0xb2, "mul-int/2addr", Format12x, 1, OperandPlain)                 \
    X(0xb3, "div-int/2addr", Format12x, 1, OperandPlain)                 \
    X(0xb4, "rem-int/2addr", Format12x, 1, OperandPlain)                 \
    X(0xb5, "and-int/2addr", Format12x, 1, OperandPlain)                 \
    X(0xb6, "or-int/2addr", Format12x, 1, OperandPlain)                  \
    X(0xb7, "xor-int/2addr", Format12x, 1, OperandPlain)                 \
    X(0xb8, "shl-int/2addr", Format12x, 1, OperandPlain)                 \
    X(0xb9, "shr-int/2addr", Format12x, 1, OperandPlain)                 \
    X(0xba, "ushr-int/2addr", Format12x, 1, OperandPlain)                \
    X(0xbb, "add-long/2addr", Format12x, 1, OperandPlain)                \
    X(0xbc, "sub-long/2addr", Format12x, 1, OperandPlain)                \
    X(0xbd, "mul-long/2addr", Format12x, 1, OperandPlain)                \
    X(0xbe, "div-long/2addr", Format12x, 1, OperandPlain)                \
    X(0xbf, "rem-long/2addr", Format12x, 1, OperandPlain)                \
    X(0xc0, "and-long/2addr", Format12x, 1, OperandPlain)                \
    X(0xc1, "or-long/2addr", Format12x, 1, OperandPlain)                 \
    X(0xc2, "xor-long/2addr", Format12x, 1, OperandPlain)                \
    X(0xc3, "shl-long/2addr", Format12x, 1, OperandPlain)                \
    X(0xc4, "shr-long/2addr", Format12x, 1, OperandPlain)                \
    X(0xc5, "ushr-long/2addr", Format12x, 1, OperandPlain)               \
    X(0xc6, "add-float/2addr", Format12x, 1, OperandPlain)               \
    X(0xc7, "sub-float/2addr", Format12x, 1, OperandPlain)               \
    X(0xc8, "mul-float/2addr", Format12x, 1, OperandPlain)               \
    X(0xc9, "div-float/2addr", Format12x, 1, OperandPlain)               \
    X(0xca, "rem-float/2addr", Format12x, 1, OperandPlain)               \
    X(0xcb, "add-double/2addr", Format12x, 1, OperandPlain)              \
    X(0xcc, "sub-double/2addr", Format12x, 1, OperandPlain)              \
    X(0xcd, "mul-double/2addr", Format12x, 1, OperandPlain)              \
    X(0xce, "div-double/2addr", Format12x, 1, OperandPlain)              \
    X(0xcf, "rem-double/2addr", Format12x, 1, OperandPlain)              \
    X(0xd0, "add-int/lit16", Format22s, 2, OperandPlain)                 \
    X(0xd1, "rsub-int", Format22s, 2, OperandPlain)                      \
    X(0xd2, "mul-int/lit16", Format22s, 2, OperandPlain)                 \
    X(0xd3, "div-int/lit16", Format22s, 2, OperandPlain)                 \
    X(0xd4, "rem-int/lit16", Format22s, 2, OperandPlain)                 \
    X(0xd5, "and-int/lit16", Format22s, 2, OperandPlain)                 \
    X(0xd6, "or-int/lit16", Format22s, 2, OperandPlain)                  \
    X(0xd7, "xor-int/lit16", Format22s, 2, OperandPlain)                 \
    X(0xd8, "add-int/lit8", Format22b, 2, OperandPlain)                  \
    X(0xd9, "rsub-int/lit8", Format22b, 2, OperandPlain)                 \
    X(0xda, "mul-int/lit8", Format22b, 2, OperandPlain)                  \
    X(0xdb, "div-int/lit8", Format22b, 2, OperandPlain)                  \
    X(0xdc, "rem-int/lit8", Format22b, 2, OperandPlain)                  \
    X(0xdd, "and-int/lit8", Format22b, 2, OperandPlain)                  \
    X(0xde, "or-int/lit8", Format22b, 2, OperandPlain)                   \
    X(0xdf, "xor-int/lit8", Format22b, 2, OperandPlain)                  \
    X(0xe0, "shl-int/lit8", Format22b, 2, OperandPlain)                  \
    X(0xe1, "shr-int/lit8", Format22b, 2, OperandPlain)                  \
    X(0xe2, "ushr-int/lit8", Format22b, 2, OperandPlain)                 \
    X(0xe3, "+iget-volatile", Format22c, -2, OperandField)               \
    X(0xe4, "+iput-volatile", Format22c, -2, OperandField)               \
    X(0xe5, "+sget-volatile", Format21c, -2, OperandField)               \
    X(0xe6, "+sput-volatile", Format21c, -2, OperandField)               \
    X(0xe7, "+iget-object-volatile", Format22c, -2, OperandField)        \
    X(0xe8, "+iget-wide-volatile", Format22c, -2, OperandField)          \
    X(0xe9, "+iput-wide-volatile", Format22c, -2, OperandField)          \
    X(0xea, "+sget-wide-volatile", Format21c, -2, OperandField)          \
    X(0xeb, "+sput-wide-volatile", Format21c, -2, OperandField)          \
    X(0xec, "^breakpoint", FormatNone, 0, OperandPlain)                  \
    X(0xed, "^throw-verification-error", Format20bc, -2, OperandPlain)   \
    X(0xee, "+execute-inline", Format35mi, -3, OperandPlain)             \
    X(0xef, "+execute-inline/range", Format3rmi, -3, OperandPlain)       \
    X(0xf0, "+invoke-direct-empty", Format35c, -3, OperandMethod)        \
    X(0xf1, "UNUSED", FormatNone, 0, OperandPlain)                       \
    X(0xf2, "+iget-quick", Format22cs, -2, OperandPlain)                 \
    X(0xf3, "+iget-wide-quick", Format22cs, -2, OperandPlain)            \
    X(0xf4, "+iget-object-quick", Format22cs, -2, OperandPlain)          \
    X(0xf5, "+iput-quick", Format22cs, -2, OperandPlain)                 \
    X(0xf6, "+iput-wide-quick", Format22cs, -2, OperandPlain)            \
    X(0xf7, "+iput-object-quick", Format22cs, -2, OperandPlain)          \
    X(0xf8, "+invoke-virtual-quick", Format35ms, -3, OperandPlain)       \
    X(0xf9, "+invoke-virtual-quick/range", Format3rms, -3, OperandPlain) \
    X(0xfa, "+invoke-super-quick", Format35ms, -3, OperandPlain)         \
    X(0xfb, "+invoke-super-quick/range", Format3rms, -3, OperandPlain)   \
    X(0xfc, "+iput-object-volatile", Format22c, -2, OperandField)        \
    X(0xfd, "+sget-object-volatile", Format21c, -2, OperandField)        \
    X(0xfe, "+sput-object-volatile", Format21c, -2, OperandField)

// Each selector macro is passed to the list as X and keeps one column of every row. None of them
// uses op, so a row's position in the list decides its index and the written number checks
// nothing. Deleting the unused row 0x43, for instance, would still compile but move "aget" from
// 0x44 to 0x43 and shift every later row with it. Rows must therefore stay in ascending order
// without gaps. The comma belongs to the expansion, which lets an array add one more element
// straight after the list.
#define QUORLEX_OPCODE_FORMAT(op, name, format, width, kind) format,
// The sign of the width is kept. Ordinary rows hold 1 to 5 and undefined ones 0, while negative
// values first appear at 0xe3. The magnitude still agrees with the format: Format22c is 2 for
// "iget" and -2 for "+iget-volatile".
#define QUORLEX_OPCODE_WIDTH(op, name, format, width, kind) width,
// The name has to be a string literal in every row, because the length selector takes the size of
// the same argument.
#define QUORLEX_OPCODE_NAME(op, name, format, width, kind) name,
// sizeof on a string literal counts its terminating zero, hence the minus one: "nop" occupies 4
// bytes and gives 3. With a pointer in place of a literal this would give the size of a pointer
// less one, whatever the text.
#define QUORLEX_OPCODE_NAME_LENGTH(op, name, format, width, kind) sizeof(name) - 1,
// The kind adds what the format can't tell. Format21c alone serves "const-string" (string),
// "const-class" (type) and "sget" (field), and Format21h serves both "const/high16" and
// "const-wide/high16", which have separate kinds.
#define QUORLEX_OPCODE_KIND(op, name, format, width, kind) kind,

// The list supplies indexes 0 to 254, and the FormatNone after it fills index 255, so any opcode
// byte is a valid index. The explicit last element keeps 0xff from depending on which enumerator
// has the value zero. Elements are single bytes, which makeFormatTable relies on when it copies
// the array as 256 bytes. A format constant above 255 would not compile here, since braces reject
// a constant that doesn't fit.
const uint8_t formatByOpcode[256] = {QUORLEX_OPCODE_LIST(QUORLEX_OPCODE_FORMAT) FormatNone};
// This array ends at 0xfe, unlike its neighbours, so indexing it with 0xff reads past the end.
// Code that has an arbitrary opcode byte needs the 256-entry table from makeWidthTable instead.
// One row too many in the list stops compilation, but one too few does not: the missing last
// element silently becomes 0.
const int32_t widthByOpcode[255] = {QUORLEX_OPCODE_LIST(QUORLEX_OPCODE_WIDTH)};
// Index 255 gets the same "UNUSED" text as the undefined opcodes inside the list, so every element
// is a valid string as long as the list has its full 255 rows. With a row missing, that text would
// land on 0xfe and index 255 would be a null pointer. The name isn't a test for a missing width:
// "^breakpoint" at 0xec has its own name but width 0 and FormatNone.
const char* const opcodeMnemonicTable[256] = {QUORLEX_OPCODE_LIST(QUORLEX_OPCODE_NAME) "UNUSED"};
// Holds the lengths of the strings in opcodeMnemonicTable at the same indexes, without the
// terminating zero, so that a reader need not measure them. The longest is
// "+invoke-virtual-quick/range" with 27 characters, well within a byte. The last element is
// written out by hand and must match the last name: sizeof binds before the subtraction, so
// "UNUSED" gives 7 - 1 = 6.
const uint8_t opcodeMnemonicLengthTable[256] = {
    QUORLEX_OPCODE_LIST(QUORLEX_OPCODE_NAME_LENGTH) sizeof "UNUSED" - 1};
// The closing OperandPlain covers 0xff, as FormatNone does for the formats. Plain does not mean
// that an instruction has no operands: "move" and "goto" are plain too. Quickened forms can differ
// from the instruction they resemble: "iget" at 0x52 is OperandField, but "+iget-quick" at 0xf2 is
// OperandPlain with its own format.
const uint8_t operandKindByOpcode[256] = {QUORLEX_OPCODE_LIST(QUORLEX_OPCODE_KIND) OperandPlain};

// Null until a caller stores the result of makeWidthTable here, since that function returns its
// table and does not set this pointer. The elements are signed because some widths are negative.
int8_t* instrWidthTable = nullptr;
// Starts as null in the same way and takes the result of makeFormatTable. The two pointers are set
// independently, so one being ready says nothing about the other.
uint8_t* instrFormatTable = nullptr;

#undef QUORLEX_OPCODE_KIND
#undef QUORLEX_OPCODE_NAME_LENGTH
#undef QUORLEX_OPCODE_NAME
#undef QUORLEX_OPCODE_WIDTH
#undef QUORLEX_OPCODE_FORMAT
#undef QUORLEX_OPCODE_LIST

// Builds the 256-entry width table by narrowing widthByOpcode to one signed byte per opcode and
// adding the entry for 0xff. Returns null when memory runs out. Each call allocates a new block
// that belongs to the caller and comes from malloc, so it must be released with free, not delete.
// Storing a second result over the first without freeing it would leak the first.
int8_t* makeWidthTable() {
    // Logged before the allocation, so the message shows that building began, not that it
    // succeeded.
    LOGD("creating instr width table\n");
    // 256 is both the byte count and the entry count, because an int8_t is one byte. A wider
    // element type would need the size multiplied.
    int8_t* table = static_cast<int8_t*>(std::malloc(256));
    if (table == nullptr) return nullptr;
    // The elements are converted one at a time because the source holds 4-byte integers, so a
    // plain memory copy would give wrong entries. The loop stops at 254, the last index of the
    // source. The list's widths run from -3 to 5, so the narrowing loses nothing: "const-wide"
    // stays 5, and "+execute-inline" stays -3 as long as the byte is read back as signed. Read as
    // unsigned it would be 253.
    for (int i = 0; i < 255; ++i) table[i] = static_cast<int8_t>(widthByOpcode[i]);
    // malloc leaves the block uninitialised and the loop doesn't reach this byte, so without this
    // line the width of 0xff would be indeterminate. Zero is the value that the list gives its
    // undefined opcodes. A walk that advances by the width has to handle zero separately, or it
    // would stay on the same unit.
    table[255] = 0;
    return table;
}

// Makes a heap copy of formatByOpcode with the same ownership rules as makeWidthTable: a new
// malloc block on each call, freed by the caller, or null on failure. The constant array stays
// untouched if the copy is changed.
uint8_t* makeFormatTable() {
    uint8_t* table = static_cast<uint8_t*>(std::malloc(256));
    // This can fail even after the width table was built, so a caller that needs both has to check
    // each result and still owns the one that succeeded.
    if (table == nullptr) return nullptr;
    // One copy is enough here, since source and destination both have 256 one-byte elements. The
    // entry for 0xff is already in the source, so nothing needs to be filled in afterwards. If the
    // element type of formatByOpcode ever grew, this would copy just the first part of it and the
    // entries would no longer line up with the opcodes.
    std::memcpy(table, formatByOpcode, 256);
    return table;
}
