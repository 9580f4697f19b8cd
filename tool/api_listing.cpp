#include "tool/api_listing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/image_access.h"
#include "core/malloc_ptr.h"
#include "core/type_names.h"
#include "tool/method_texts.h"
#include "tool/unknown_text.h"

namespace {

const char* boolValue(bool value) { return value ? "\"true\"" : "\"false\""; }

const char* visibilityValue(uint32_t accessFlags) {
    if ((accessFlags & ACC_PUBLIC) != 0) return "\"public\"";
    if ((accessFlags & ACC_PROTECTED) != 0) return "\"protected\"";
    if ((accessFlags & ACC_PRIVATE) != 0) return "\"private\"";
    return "\"package\"";
}

// Prints `format` with a heap text made by `convert` from `descriptor`, then
// frees it; an unresolvable descriptor or a text that cannot be built prints
// "???".
void printConverted(const char* format, char* (*convert)(const char*), const char* descriptor) {
    MallocPtr<char> text(descriptor != nullptr ? convert(descriptor) : nullptr);
    std::printf(format, orUnknown(text.get()));
}

// The package of a well-formed descriptor: the text between 'L' and ';' up to
// its last '/' (empty without one), where '/' reads as '.'.
struct PackageSpan {
    const char* start;
    size_t length;
};

PackageSpan packageOf(const char* descriptor) {
    const char* inner = descriptor + 1;
    size_t innerLength = std::strlen(descriptor) - 2;
    size_t length = 0;
    for (size_t i = 0; i < innerLength; i++) {
        if (inner[i] == '/') length = i;
    }
    return {inner, length};
}

char packageChar(char c) { return c == '/' ? '.' : c; }

bool isOpenPackage(const char* openName, PackageSpan package) {
    if (openName == nullptr) return false;
    for (size_t i = 0; i < package.length; i++) {
        if (openName[i] != packageChar(package.start[i])) return false;
    }
    return openName[package.length] == '\0';
}

// The parameter elements of a signature that begins with '('. Each parameter
// is a run of '[' and then a primitive letter or 'L' up to its ';'. False when
// a parameter is malformed (the error line is printed). The signature is our
// own copy: each descriptor is cut out in place and the byte restored.
[[nodiscard]] bool reportParameters(char* signature) {
    char* p = signature + 1;
    int32_t number = 0;
    while (*p != ')') {
        char* start = p;
        while (*p == '[') p++;
        if (*p == 'L') {
            char* end = p;
            while (*end != '\0' && *end != ';') end++;
            if (*end == '\0') {
                std::fprintf(stderr, "ERROR: bad method signature '%s'\n", p);
                return false;
            }
            p = end + 1;
        } else if (*p != '\0' && std::strchr("ZBCSIFJD", *p) != nullptr) {
            p++;
        } else {
            std::fprintf(stderr, "ERROR: bad method signature '%s'\n", p);
            return false;
        }
        char saved = *p;
        *p = '\0';
        MallocPtr<char> typeName(readableTypeName(start));
        *p = saved;
        std::printf("<parameter name=\"arg%d\" type=\"%s\">\n</parameter>\n", number,
                    orUnknown(typeName.get()));
        number++;
    }
    return true;
}

}  // namespace

void enterPackage(const char* descriptor, char** openPackageName) {
    PackageSpan package = packageOf(descriptor);
    if (isOpenPackage(*openPackageName, package)) return;

    char* name = static_cast<char*>(std::malloc(package.length + 1));
    if (name == nullptr) return;  // the package state stays as it was
    for (size_t i = 0; i < package.length; i++) name[i] = packageChar(package.start[i]);
    name[package.length] = '\0';

    if (*openPackageName != nullptr) std::puts("</package>");
    std::printf("<package name=\"%s\"\n>\n", name);
    std::free(*openPackageName);
    *openPackageName = name;
}

void reportClassHeadXml(const DexImage* image, const ClassDefItem& classDef, const char* descriptor,
                        bool wellFormed, char** openPackageName) {
    if (wellFormed && openPackageName != nullptr) enterPackage(descriptor, openPackageName);

    const uint32_t flags = classDef.accessFlags;
    printConverted("<class name=\"%s\"\n", simpleClassName, descriptor);
    if (classDef.superclassIdx != kNoIndex) {
        printConverted(" extends=\"%s\"\n", readableTypeName, typeDescriptor(image, classDef.superclassIdx));
    }
    std::printf(" abstract=%s\n", boolValue((flags & ACC_ABSTRACT) != 0));
    std::printf(" static=%s\n", boolValue((flags & ACC_STATIC) != 0));
    std::printf(" final=%s\n", boolValue((flags & ACC_FINAL) != 0));
    std::printf(" visibility=%s\n", visibilityValue(flags));
    std::puts(">");
}

void reportClassTailXml() { std::puts("</class>"); }

void reportInterfaceXml(const DexImage* image, uint16_t typeIdx) {
    printConverted("<implements name=\"%s\">\n</implements>\n", readableTypeName,
                   typeDescriptor(image, typeIdx));
}

void reportFieldXml(const DexImage* image, const FieldEntry* field) {
    FieldIdItem id;
    const char* name = nullptr;
    const char* type = nullptr;
    if (fieldIdAt(image, field->fieldIdx, &id)) {
        name = stringText(image, id.nameIdx);
        type = typeDescriptor(image, id.typeIdx);
    }
    const uint32_t flags = field->accessFlags;
    std::printf("<field name=\"%s\"\n", orUnknown(name));
    printConverted(" type=\"%s\"\n", readableTypeName, type);
    std::printf(" transient=%s\n", boolValue((flags & ACC_TRANSIENT) != 0));
    std::printf(" volatile=%s\n", boolValue((flags & ACC_VOLATILE) != 0));
    std::printf(" static=%s\n", boolValue((flags & ACC_STATIC) != 0));
    std::printf(" final=%s\n", boolValue((flags & ACC_FINAL) != 0));
    std::printf(" visibility=%s\n", visibilityValue(flags));
    std::puts(">\n</field>");
}

void reportMethodXml(const DexImage* image, const MethodEntry* method) {
    MethodTexts texts = resolveMethodTexts(image, method->methodIdx);
    const char* name = texts.name;
    const char* classDescriptor = texts.classDescriptor;
    // "???" has neither '(' nor ')': an unresolvable signature takes the
    // error paths below.
    const char* signatureText = orUnknown(texts.signature.get());
    const uint32_t flags = method->accessFlags;
    const bool constructor = name != nullptr && name[0] == '<';

    if (constructor) {
        printConverted("<constructor name=\"%s\"\n", simpleClassName, classDescriptor);
        printConverted(" type=\"%s\"\n", readableTypeName, classDescriptor);
    } else {
        std::printf("<method name=\"%s\"\n", orUnknown(name));
        const char* close = std::strrchr(signatureText, ')');
        if (close == nullptr) {
            std::fprintf(stderr, "bad method type descriptor '%s'\n", signatureText);
            return;
        }
        printConverted(" return=\"%s\"\n", readableTypeName, close + 1);
        std::printf(" abstract=%s\n", boolValue((flags & ACC_ABSTRACT) != 0));
        std::printf(" native=%s\n", boolValue((flags & ACC_NATIVE) != 0));
        std::printf(" synchronized=%s\n",
                    boolValue((flags & (ACC_SYNCHRONIZED | ACC_DECLARED_SYNCHRONIZED)) != 0));
    }
    std::printf(" static=%s\n", boolValue((flags & ACC_STATIC) != 0));
    std::printf(" final=%s\n", boolValue((flags & ACC_FINAL) != 0));
    std::printf(" visibility=%s\n", visibilityValue(flags));
    std::puts(">");

    if (signatureText[0] != '(') {
        std::fprintf(stderr, "ERROR: bad descriptor '%s'\n", signatureText);
        return;
    }
    if (reportParameters(texts.signature.get())) std::puts(constructor ? "</constructor>" : "</method>");
}
