#include "tool/class_listing.h"

#include <cstdio>

#include "core/dex_format.h"
#include "core/image_access.h"
#include "core/malloc_ptr.h"
#include "core/unknown_text.h"
#include "platform/report_output.h"
#include "tool/api_listing.h"
#include "tool/dump_settings.h"
#include "tool/plain_listing.h"

namespace {

bool xmlLayout() { return dumpSettings.layout == LayoutXml; }

// Members that are neither public nor protected are left out of the exported API.
bool hiddenByExportsFilter(uint32_t accessFlags) {
    // One of the two bits is enough to pass: a protected static member stays, while a private or
    // package-private one is dropped.
    return dumpSettings.publicApiOnly && (accessFlags & (ACC_PUBLIC | ACC_PROTECTED)) == 0;
}

// True for a descriptor of the 'L'...';' form.
bool isClassDescriptorForm(TextSpan descriptor) {
    // The length test keeps the last-character access in bounds. A lone "L" fails because its last
    // character is not ';', so whatever passes has at least two characters, and packageOf relies
    // on that when it subtracts 2 from the length.
    return descriptor.length > 0 && descriptor.text[0] == 'L' &&
           descriptor.text[descriptor.length - 1] == ';';
}

void reportClassDataTrouble(uint32_t classIndex) {
    out::lit("Trouble reading class data (#");
    out::dec(static_cast<int32_t>(classIndex));
    out::lit(")\n");
}

// The plain layout heads each list, also an empty one; the XML layout has no
// headings.
void reportListHeading(PlainHeading heading) {
    if (!xmlLayout()) reportListHeadingPlain(heading);
}

// The class's interfaces, then its four member lists.
void reportMembers(const DexImage* image, const ClassDefItem& classDef, const ClassDataRecord& members) {
    reportListHeading(HeadingInterfaces);
    TypeListView interfaces;
    if (typeListAt(image, classDef.interfacesOff, &interfaces)) {
        for (uint32_t i = 0; i < interfaces.size; i++)
            reportInterface(image, typeListEntry(interfaces, i), i);
    }
    const MemberCounts& counts = members.counts;
    reportListHeading(HeadingStaticFields);
    for (uint32_t i = 0; i < counts.staticFieldsSize; i++) reportField(image, &members.staticFieldList[i], i);
    reportListHeading(HeadingInstanceFields);
    for (uint32_t i = 0; i < counts.instanceFieldsSize; i++) {
        reportInstanceField(image, &members.instanceFieldList[i], i);
    }
    // Methods may share one code item: once the output is lost, the rest of
    // the list is not printed.
    reportListHeading(HeadingDirectMethods);
    for (uint32_t i = 0; i < counts.directMethodsSize && !out::failed(); i++)
        reportMethod(image, &members.directMethodList[i], i);
    reportListHeading(HeadingVirtualMethods);
    for (uint32_t i = 0; i < counts.virtualMethodsSize && !out::failed(); i++) {
        reportMethod(image, &members.virtualMethodList[i], i);
    }
}

}  // namespace

void reportClass(const DexImage* image, uint32_t classIndex, char** openPackageName) {
    ClassDefItem classDef;
    if (!classDefAt(image, classIndex, &classDef)) {
        // A definition outside the image (optimized files only) has no class data to read.
        reportClassDataTrouble(classIndex);
        return;
    }
    // Tested before the class data is read, so a class that is not public is skipped silently,
    // even if its data could not be loaded.
    if (dumpSettings.publicApiOnly && (classDef.accessFlags & ACC_PUBLIC) == 0) return;

    MallocPtr<ClassDataRecord> members(loadImageClassData(image, classDef.classDataOff));
    if (members == nullptr) {
        reportClassDataTrouble(classIndex);
        return;
    }

    const TextSpan descriptor = typeDescriptorSpan(image, classDef.classIdx);
    // "???" is not of the class form either.
    const bool wellFormed = descriptor.text != nullptr && isClassDescriptorForm(descriptor);
    // Only a diagnostic: the class is still listed. In the XML layout a malformed name also skips
    // the package step, so the element lands in whatever package is already open.
    if (!wellFormed) std::fprintf(stderr, "Malformed class name '%s'\n", orUnknown(descriptor.text));

    if (xmlLayout()) {
        reportClassHeadXml(image, classDef, descriptor, wellFormed, openPackageName);
    } else {
        reportClassHeadPlain(image, classIndex, classDef, descriptor);
    }
    reportMembers(image, classDef, *members);
    if (xmlLayout()) {
        // Closes the class alone. The package element stays open until enterPackage meets a class
        // of a different package.
        reportClassTailXml();
    } else {
        reportClassTailPlain(image, classDef);
    }
}

// Interfaces carry no access flags here, so the exports filter does not apply to them.
void reportInterface(const DexImage* image, uint16_t typeIdx, uint32_t index) {
    if (xmlLayout()) {
        reportInterfaceXml(image, typeIdx);
    } else {
        reportInterfacePlain(image, typeIdx, index);
    }
}

void reportField(const DexImage* image, const FieldEntry* field, uint32_t index) {
    if (hiddenByExportsFilter(field->accessFlags)) return;
    if (xmlLayout()) {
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
    if (xmlLayout()) {
        reportMethodXml(image, method);
    } else {
        reportMethodPlain(image, method, index);
    }
}
