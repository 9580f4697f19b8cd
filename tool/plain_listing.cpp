#include "tool/plain_listing.h"

#include <cstdio>

#include "core/image_access.h"
#include "core/malloc_ptr.h"
#include "disasm/method_disasm.h"
#include "tool/access_flags.h"
#include "tool/code_report.h"
#include "tool/dump_settings.h"
#include "tool/method_texts.h"
#include "tool/unknown_text.h"

void reportClassHeadPlain(const DexImage* image, uint32_t classIndex, const ClassDefItem& classDef,
                          const char* descriptor) {
    MallocPtr<char> flagText(accessFlagNames(classDef.accessFlags, TargetClass));
    std::printf("Class #%d            -\n", static_cast<int32_t>(classIndex));
    std::printf("  Class descriptor  : '%s'\n", descriptor);
    std::printf("  Access flags      : 0x%04x (%s)\n", classDef.accessFlags, orUnknown(flagText.get()));
    if (classDef.superclassIdx != kNoIndex) {
        std::printf("  Superclass        : '%s'\n", orUnknown(typeDescriptor(image, classDef.superclassIdx)));
    }
}

void reportListHeadingPlain(PlainHeading heading) {
    switch (heading) {
        case HeadingInterfaces: std::puts("  Interfaces        -"); break;
        case HeadingStaticFields: std::puts("  Static fields     -"); break;
        case HeadingInstanceFields: std::puts("  Instance fields   -"); break;
        case HeadingDirectMethods: std::puts("  Direct methods    -"); break;
        case HeadingVirtualMethods: std::puts("  Virtual methods   -"); break;
    }
}

void reportClassTailPlain(const DexImage* image, const ClassDefItem& classDef) {
    const char* sourceFile =
        classDef.sourceFileIdx == kNoIndex ? "unknown" : orUnknown(stringText(image, classDef.sourceFileIdx));
    std::printf("  source_file_idx   : %d (%s)\n", static_cast<int32_t>(classDef.sourceFileIdx), sourceFile);
    std::putchar('\n');
}

void reportInterfacePlain(const DexImage* image, uint16_t typeIdx, uint32_t index) {
    std::printf("    #%d              : '%s'\n", static_cast<int32_t>(index),
                orUnknown(typeDescriptor(image, typeIdx)));
}

void reportFieldPlain(const DexImage* image, const FieldEntry* field, uint32_t index) {
    FieldIdItem id;
    const char* classDescriptor = nullptr;
    const char* name = nullptr;
    const char* type = nullptr;
    if (fieldIdAt(image, field->fieldIdx, &id)) {
        classDescriptor = typeDescriptor(image, id.classIdx);
        name = stringText(image, id.nameIdx);
        type = typeDescriptor(image, id.typeIdx);
    }
    MallocPtr<char> flagText(accessFlagNames(field->accessFlags, TargetField));
    std::printf("    #%d              : (in %s)\n", static_cast<int32_t>(index), orUnknown(classDescriptor));
    std::printf("      name          : '%s'\n", orUnknown(name));
    std::printf("      type          : '%s'\n", orUnknown(type));
    std::printf("      access        : 0x%04x (%s)\n", field->accessFlags, orUnknown(flagText.get()));
}

void reportMethodPlain(const DexImage* image, const MethodEntry* method, uint32_t index) {
    MethodTexts texts = resolveMethodTexts(image, method->methodIdx);
    MallocPtr<char> flagText(accessFlagNames(method->accessFlags, TargetMethod));
    std::printf("    #%d              : (in %s)\n", static_cast<int32_t>(index),
                orUnknown(texts.classDescriptor));
    std::printf("      name          : '%s'\n", orUnknown(texts.name));
    std::printf("      type          : '%s'\n", orUnknown(texts.signature.get()));
    std::printf("      access        : 0x%04x (%s)\n", method->accessFlags, orUnknown(flagText.get()));
    if (method->codeOff == 0) {
        std::puts("      code          : (none)");
    } else {
        std::puts("      code          -");
        reportCodeItem(image, method);
    }
    if (dumpSettings.wantDisassembly) emitNewline();
}
