#include "tool/api_listing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/image_access.h"
#include "core/member_names.h"
#include "core/method_ref.h"
#include "core/type_names.h"
#include "core/unknown_text.h"
#include "platform/line_writer.h"
#include "platform/report_output.h"
#include "tool/method_texts.h"

namespace {

// "<attribute>"true"\n" or "<attribute>"false"\n"; the attribute text ends in '='.
template <size_t N>
void writeBoolAttribute(LineWriter& w, const char (&attribute)[N], bool value) {
    w.lit(attribute);
    if (value) {
        w.lit("\"true\"\n");
    } else {
        w.lit("\"false\"\n");
    }
}

void writeVisibility(LineWriter& w, uint32_t accessFlags) {
    if ((accessFlags & ACC_PUBLIC) != 0) {
        w.lit(" visibility=\"public\"\n");
    } else if ((accessFlags & ACC_PROTECTED) != 0) {
        w.lit(" visibility=\"protected\"\n");
    } else if ((accessFlags & ACC_PRIVATE) != 0) {
        w.lit(" visibility=\"private\"\n");
    } else {
        w.lit(" visibility=\"package\"\n");
    }
}

// The static, final and visibility lines and the ">" line that end the
// opening of every element but a field's.
void writeElementTail(LineWriter& w, uint32_t flags) {
    writeBoolAttribute(w, " static=", (flags & ACC_STATIC) != 0);
    writeBoolAttribute(w, " final=", (flags & ACC_FINAL) != 0);
    writeVisibility(w, flags);
    w.lit(">\n");
}

// The readable type name of a descriptor, or "???" when it cannot be resolved.
void writeReadableOrUnknown(LineWriter& w, TextSpan descriptor) {
    if (descriptor.text != nullptr) {
        writeReadableTypeName(w, descriptor.text, descriptor.length);
    } else {
        w.lit(kUnknownText);
    }
}

// The simple class name of a descriptor, or "???" when it cannot be resolved.
void writeSimpleOrUnknown(LineWriter& w, TextSpan descriptor) {
    if (descriptor.text != nullptr) {
        writeSimpleClassName(w, descriptor.text, descriptor.length);
    } else {
        w.lit(kUnknownText);
    }
}

// The package of a well-formed descriptor: the text between 'L' and ';' up to
// its last '/' (empty without one), where '/' reads as '.'.
struct PackageSpan {
    const char* start;
    size_t length;
};

PackageSpan packageOf(TextSpan descriptor) {
    const char* inner = descriptor.text + 1;
    const size_t innerLength = descriptor.length - 2;
    const void* slash = innerLength == 0 ? nullptr : memrchr(inner, '/', innerLength);
    return {inner, slash == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(slash) - inner)};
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
// a parameter is malformed (the error line is printed).
[[nodiscard]] bool reportParameters(const char* signature) {
    const char* p = signature + 1;
    int32_t number = 0;
    while (*p != ')') {
        const char* start = p;
        while (*p == '[') p++;
        if (*p == 'L') {
            const char* end = p;
            while (*end != '\0' && *end != ';') end++;
            if (*end == '\0') {
                std::fprintf(stderr, "ERROR: bad method signature '%s'\n", p);
                return false;
            }
            p = end + 1;
        } else if (isPrimitiveTypeLetter(*p)) {
            p++;
        } else {
            std::fprintf(stderr, "ERROR: bad method signature '%s'\n", p);
            return false;
        }
        LineWriter w;
        w.lit("<parameter name=\"arg");
        w.dec(number);
        w.lit("\" type=\"");
        writeReadableTypeName(w, start, static_cast<size_t>(p - start));
        w.lit("\">\n</parameter>\n");
        number++;
    }
    return true;
}

}  // namespace

void enterPackage(TextSpan descriptor, char** openPackageName) {
    PackageSpan package = packageOf(descriptor);
    if (isOpenPackage(*openPackageName, package)) return;

    char* name = static_cast<char*>(std::malloc(package.length + 1));
    if (name == nullptr) return;  // the package state stays as it was
    for (size_t i = 0; i < package.length; i++) name[i] = packageChar(package.start[i]);
    name[package.length] = '\0';

    if (*openPackageName != nullptr) out::lit("</package>\n");
    out::lit("<package name=\"");
    out::text(name, package.length);
    out::lit("\"\n>\n");
    std::free(*openPackageName);
    *openPackageName = name;
}

void reportClassHeadXml(const DexImage* image, const ClassDefItem& classDef, TextSpan descriptor,
                        bool wellFormed, char** openPackageName) {
    if (wellFormed && openPackageName != nullptr) enterPackage(descriptor, openPackageName);

    const uint32_t flags = classDef.accessFlags;
    LineWriter w;
    w.lit("<class name=\"");
    writeSimpleOrUnknown(w, descriptor);
    if (classDef.superclassIdx != kNoIndex) {
        w.lit("\"\n extends=\"");
        writeReadableOrUnknown(w, typeDescriptorSpan(image, classDef.superclassIdx));
    }
    w.lit("\"\n");
    writeBoolAttribute(w, " abstract=", (flags & ACC_ABSTRACT) != 0);
    writeBoolAttribute(w, " static=", (flags & ACC_STATIC) != 0);
    writeBoolAttribute(w, " final=", (flags & ACC_FINAL) != 0);
    writeVisibility(w, flags);
    w.lit(">\n");
}

void reportClassTailXml() { out::lit("</class>\n"); }

void reportInterfaceXml(const DexImage* image, uint16_t typeIdx) {
    LineWriter w;
    w.lit("<implements name=\"");
    writeReadableOrUnknown(w, typeDescriptorSpan(image, typeIdx));
    w.lit("\">\n</implements>\n");
}

void reportFieldXml(const DexImage* image, const FieldEntry* field) {
    FieldIdItem id;
    TextSpan name{nullptr, 0};
    TextSpan type{nullptr, 0};
    if (fieldIdAt(image, field->fieldIdx, &id)) {
        name = stringSpan(image, id.nameIdx);
        type = typeDescriptorSpan(image, id.typeIdx);
    }
    const uint32_t flags = field->accessFlags;
    LineWriter w;
    w.lit("<field name=\"");
    textOrUnknown(w, name);
    w.lit("\"\n type=\"");
    writeReadableOrUnknown(w, type);
    w.lit("\"\n");
    writeBoolAttribute(w, " transient=", (flags & ACC_TRANSIENT) != 0);
    writeBoolAttribute(w, " volatile=", (flags & ACC_VOLATILE) != 0);
    writeBoolAttribute(w, " static=", (flags & ACC_STATIC) != 0);
    writeBoolAttribute(w, " final=", (flags & ACC_FINAL) != 0);
    writeVisibility(w, flags);
    w.lit(">\n</field>\n");
}

namespace {

// The opening of a constructor element, up to its ">" line.
void reportConstructorHead(TextSpan classDescriptor, uint32_t flags) {
    LineWriter w;
    w.lit("<constructor name=\"");
    writeSimpleOrUnknown(w, classDescriptor);
    w.lit("\"\n type=\"");
    writeReadableOrUnknown(w, classDescriptor);
    w.lit("\"\n");
    writeElementTail(w, flags);
}

// The opening of a method element, up to its ">" line; false (with the error
// line) when the signature has no ')', which leaves the name line alone.
[[nodiscard]] bool reportMethodHead(TextSpan name, const SignatureText& signature, uint32_t flags) {
    {
        // The name line goes out before a refusal's line on standard error.
        LineWriter w;
        w.lit("<method name=\"");
        textOrUnknown(w, name);
        w.lit("\"\n");
    }
    const char* signatureText = signature.text();
    const void* close = memrchr(signatureText, ')', signature.length());
    if (close == nullptr) {
        std::fprintf(stderr, "bad method type descriptor '%s'\n", signatureText);
        return false;
    }
    const char* returnType = static_cast<const char*>(close) + 1;
    LineWriter w;
    w.lit(" return=\"");
    writeReadableTypeName(w, returnType,
                          signature.length() - static_cast<size_t>(returnType - signatureText));
    w.lit("\"\n");
    writeBoolAttribute(w, " abstract=", (flags & ACC_ABSTRACT) != 0);
    writeBoolAttribute(w, " native=", (flags & ACC_NATIVE) != 0);
    writeBoolAttribute(w, " synchronized=", (flags & (ACC_SYNCHRONIZED | ACC_DECLARED_SYNCHRONIZED)) != 0);
    writeElementTail(w, flags);
    return true;
}

}  // namespace

void reportMethodXml(const DexImage* image, const MethodEntry* method) {
    const MethodRefTexts ref = resolveMethodRef(image, method->methodIdx);
    // "???" has neither '(' nor ')': an unresolvable signature takes the
    // error paths.
    const SignatureText signature(image, ref);
    const uint32_t flags = method->accessFlags;
    const bool constructor = ref.name.text != nullptr && ref.name.text[0] == '<';

    if (constructor) {
        reportConstructorHead(ref.classDescriptor, flags);
    } else if (!reportMethodHead(ref.name, signature, flags)) {
        return;
    }
    if (signature.text()[0] != '(') {
        std::fprintf(stderr, "ERROR: bad descriptor '%s'\n", signature.text());
        return;
    }
    if (!reportParameters(signature.text())) return;
    if (constructor) {
        out::lit("</constructor>\n");
    } else {
        out::lit("</method>\n");
    }
}
