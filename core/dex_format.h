// On-disk index records and code-item heads of the DEX format, and the access
// flags, decoded by value from little-endian bytes. Nothing here is read by
// casting a pointer to a struct. The file headers are in core/dex_header.h.
#pragma once

#include <cstdint>

constexpr uint32_t kNoIndex = 0xffffffff;

// Sizes of the fixed-size index records.
constexpr uint32_t kStringIdItemSize = 4;
constexpr uint32_t kTypeIdItemSize = 4;
constexpr uint32_t kProtoIdItemSize = 12;
constexpr uint32_t kFieldIdItemSize = 8;
constexpr uint32_t kMethodIdItemSize = 8;
constexpr uint32_t kClassDefItemSize = 32;
constexpr uint32_t kCodeItemHeaderSize = 16;
constexpr uint32_t kTryItemSize = 8;

// Access flags.
enum AccessFlags : uint32_t {
    ACC_PUBLIC = 0x00001,
    ACC_PRIVATE = 0x00002,
    ACC_PROTECTED = 0x00004,
    ACC_STATIC = 0x00008,
    ACC_FINAL = 0x00010,
    ACC_SYNCHRONIZED = 0x00020,
    ACC_SUPER = 0x00020,
    ACC_VOLATILE = 0x00040,
    ACC_BRIDGE = 0x00040,
    ACC_TRANSIENT = 0x00080,
    ACC_VARARGS = 0x00080,
    ACC_NATIVE = 0x00100,
    ACC_INTERFACE = 0x00200,
    ACC_ABSTRACT = 0x00400,
    ACC_STRICT = 0x00800,
    ACC_SYNTHETIC = 0x01000,
    ACC_ANNOTATION = 0x02000,
    ACC_ENUM = 0x04000,
    ACC_CONSTRUCTOR = 0x10000,
    ACC_DECLARED_SYNCHRONIZED = 0x20000,
};

struct ProtoIdItem {
    uint32_t shortyIdx;
    uint32_t returnTypeIdx;
    uint32_t parametersOff;
};

struct FieldIdItem {
    uint16_t classIdx;
    uint16_t typeIdx;
    uint32_t nameIdx;
};

struct MethodIdItem {
    uint16_t classIdx;
    uint16_t protoIdx;
    uint32_t nameIdx;
};

struct ClassDefItem {
    uint32_t classIdx;
    uint32_t accessFlags;
    uint32_t superclassIdx;
    uint32_t interfacesOff;
    uint32_t sourceFileIdx;
    uint32_t annotationsOff;
    uint32_t classDataOff;
    uint32_t staticValuesOff;
};

// The fixed head of a code_item; the instructions follow it.
struct CodeItemHeader {
    uint16_t registersSize;
    uint16_t insSize;
    uint16_t outsSize;
    uint16_t triesSize;
    uint32_t debugInfoOff;
    uint32_t insnsSize;  // in 16-bit code units
};

struct TryItem {
    uint32_t startAddr;
    uint16_t insnCount;
    uint16_t handlerOff;
};

// Decoders; the caller guarantees the record's bytes are readable.
ProtoIdItem decodeProtoId(const uint8_t* p);
FieldIdItem decodeFieldId(const uint8_t* p);
MethodIdItem decodeMethodId(const uint8_t* p);
ClassDefItem decodeClassDef(const uint8_t* p);
CodeItemHeader decodeCodeItemHeader(const uint8_t* p);
TryItem decodeTryItem(const uint8_t* p);
