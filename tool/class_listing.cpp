#include "tool/class_listing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dex_format.h"
#include "core/image_access.h"
#include "disasm/method_disasm.h"
#include "tool/access_flags.h"
#include "tool/api_listing.h"
#include "tool/code_report.h"
#include "tool/dump_settings.h"
#include "tool/method_texts.h"

namespace {

// Shown wherever a reference of the image cannot be resolved, or a text
// cannot be built.
const char* orUnknown(const char* text) { return text != nullptr ? text : "???"; }

// Members that are neither public nor protected are left out of the exported API.
bool hiddenByExportsFilter(uint32_t accessFlags) {
    return dumpSettings.publicApiOnly && (accessFlags & (ACC_PUBLIC | ACC_PROTECTED)) == 0;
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
    char* flagText = accessFlagNames(field->accessFlags, TargetField);
    std::printf("    #%d              : (in %s)\n", static_cast<int32_t>(index), orUnknown(classDescriptor));
    std::printf("      name          : '%s'\n", orUnknown(name));
    std::printf("      type          : '%s'\n", orUnknown(type));
    std::printf("      access        : 0x%04x (%s)\n", field->accessFlags, orUnknown(flagText));
    std::free(flagText);
}

void reportMethodPlain(const DexImage* image, const MethodEntry* method, uint32_t index) {
    MethodTexts texts = resolveMethodTexts(image, method->methodIdx);
    const char* classDescriptor = texts.classDescriptor;
    const char* name = texts.name;
    char* signature = texts.signature;
    char* flagText = accessFlagNames(method->accessFlags, TargetMethod);
    std::printf("    #%d              : (in %s)\n", static_cast<int32_t>(index), orUnknown(classDescriptor));
    std::printf("      name          : '%s'\n", orUnknown(name));
    std::printf("      type          : '%s'\n", orUnknown(signature));
    std::printf("      access        : 0x%04x (%s)\n", method->accessFlags, orUnknown(flagText));
    if (method->codeOff == 0) {
        std::puts("      code          : (none)");
    } else {
        std::puts("      code          -");
        reportCodeItem(image, method);
    }
    if (dumpSettings.wantDisassembly) emitNewline();
    std::free(signature);
    std::free(flagText);
}

void reportClassPlain(const DexImage* image, uint32_t classIndex, const ClassDefItem& classDef,
                      const char* descriptor, const ClassDataRecord* members) {
    char* flagText = accessFlagNames(classDef.accessFlags, TargetClass);
    std::printf("Class #%d            -\n", static_cast<int32_t>(classIndex));
    std::printf("  Class descriptor  : '%s'\n", descriptor);
    std::printf("  Access flags      : 0x%04x (%s)\n", classDef.accessFlags, orUnknown(flagText));
    if (classDef.superclassIdx != kNoIndex) {
        std::printf("  Superclass        : '%s'\n", orUnknown(typeDescriptor(image, classDef.superclassIdx)));
    }

    std::puts("  Interfaces        -");
    TypeListView interfaces;
    if (typeListAt(image, classDef.interfacesOff, &interfaces)) {
        for (uint32_t i = 0; i < interfaces.size; i++) {
            reportInterface(image, typeListEntry(interfaces, i), i);
        }
    }

    const MemberCounts& counts = members->counts;
    std::puts("  Static fields     -");
    for (uint32_t i = 0; i < counts.staticFieldsSize; i++) {
        reportField(image, &members->staticFieldList[i], i);
    }
    std::puts("  Instance fields   -");
    for (uint32_t i = 0; i < counts.instanceFieldsSize; i++) {
        reportInstanceField(image, &members->instanceFieldList[i], i);
    }
    std::puts("  Direct methods    -");
    for (uint32_t i = 0; i < counts.directMethodsSize; i++) {
        reportMethod(image, &members->directMethodList[i], i);
    }
    std::puts("  Virtual methods   -");
    for (uint32_t i = 0; i < counts.virtualMethodsSize; i++) {
        reportMethod(image, &members->virtualMethodList[i], i);
    }

    const char* sourceFile =
        classDef.sourceFileIdx == kNoIndex ? "unknown" : orUnknown(stringText(image, classDef.sourceFileIdx));
    std::printf("  source_file_idx   : %d (%s)\n", static_cast<int32_t>(classDef.sourceFileIdx), sourceFile);
    std::putchar('\n');
    std::free(flagText);
}

}  // namespace

bool isClassDescriptorForm(const char* descriptor) {
    size_t length = std::strlen(descriptor);
    return length > 0 && descriptor[0] == 'L' && descriptor[length - 1] == ';';
}

void reportClass(const DexImage* image, uint32_t classIndex, char** openPackageName) {
    ClassDefItem classDef;
    if (!classDefAt(image, classIndex, &classDef)) {
        // A definition outside the image (optimized files only) has no class data to read.
        std::printf("Trouble reading class data (#%d)\n", static_cast<int32_t>(classIndex));
        return;
    }
    if (dumpSettings.publicApiOnly && (classDef.accessFlags & ACC_PUBLIC) == 0) return;

    ClassDataRecord* members = loadImageClassData(image, classDef.classDataOff);
    if (members == nullptr) {
        std::printf("Trouble reading class data (#%d)\n", static_cast<int32_t>(classIndex));
        return;
    }

    const char* resolved = typeDescriptor(image, classDef.classIdx);
    const char* descriptor = orUnknown(resolved);
    bool wellFormed = isClassDescriptorForm(descriptor);
    if (!wellFormed) std::fprintf(stderr, "Malformed class name '%s'\n", descriptor);

    if (dumpSettings.layout == LayoutXml) {
        reportClassXml(image, &classDef, resolved, wellFormed, members, openPackageName);
    } else {
        reportClassPlain(image, classIndex, classDef, descriptor, members);
    }
    std::free(members);
}

void reportInterface(const DexImage* image, uint16_t typeIdx, uint32_t index) {
    if (dumpSettings.layout == LayoutXml) {
        reportInterfaceXml(image, typeIdx);
        return;
    }
    std::printf("    #%d              : '%s'\n", static_cast<int32_t>(index),
                orUnknown(typeDescriptor(image, typeIdx)));
}

void reportField(const DexImage* image, const FieldEntry* field, uint32_t index) {
    if (hiddenByExportsFilter(field->accessFlags)) return;
    if (dumpSettings.layout == LayoutXml) {
        reportFieldXml(image, field);
    } else {
        reportFieldPlain(image, field, index);
    }
}

void reportInstanceField(const DexImage* image, const FieldEntry* field, uint32_t index) {
    reportField(image, field, index);
}

void reportMethod(const DexImage* image, const MethodEntry* method, uint32_t index) {
    if (hiddenByExportsFilter(method->accessFlags)) return;
    if (dumpSettings.layout == LayoutXml) {
        reportMethodXml(image, method);
    } else {
        reportMethodPlain(image, method, index);
    }
}
