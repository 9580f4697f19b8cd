/*
 * Prints each piece of a listed class in the plain layout, resolving indexes to image texts as it
 * goes. Texts that cannot be resolved become a placeholder, so a damaged reference costs one value
 * and not the whole entry. Methods go furthest: their own lines come first, then the code section
 * is handed to reportCodeItem.
 */
#include "tool/plain_listing.h"

#include "core/image_access.h"
#include "core/method_ref.h"
#include "core/unknown_text.h"
#include "disasm/method_disasm.h"
#include "platform/line_writer.h"
#include "platform/report_output.h"
#include "tool/access_flags.h"
#include "tool/code_report.h"
#include "tool/dump_settings.h"
#include "tool/method_texts.h"

namespace {

// "0x%04x (<flag names>)\n", after the label.
void writeFlags(LineWriter& w, uint32_t flags, AccessFlagTarget target) {
    w.lit("0x");
    w.hex(flags, 4);
    w.lit(" (");
    // The names are written in place: room() supplies the spot and the returned end moves the line
    // forward. The target matters because one bit can have several meanings: 0x0040 is volatile on
    // a field but bridge on a method.
    w.advance(putAccessFlagNames(w.room(kAccessFlagTextRoom), flags, target));
    w.lit(")\n");
}

// "    #%d              : (in %s)\n".
void writeMemberClassLine(LineWriter& w, uint32_t index, TextSpan classDescriptor) {
    w.lit("    #");
    w.dec(static_cast<int32_t>(index));
    w.lit("              : (in ");
    textOrUnknown(w, classDescriptor);
    w.lit(")\n");
}

}  // namespace

void reportClassHeadPlain(const DexImage* image, uint32_t classIndex, const ClassDefItem& classDef,
                          TextSpan descriptor) {
    LineWriter w;
    w.lit("Class #");
    w.dec(static_cast<int32_t>(classIndex));
    w.lit("            -\n  Class descriptor  : '");
    textOrUnknown(w, descriptor);
    w.lit("'\n  Access flags      : ");
    writeFlags(w, classDef.accessFlags, TargetClass);
    // A class without a superclass, such as java.lang.Object, gets no line at all; an index that
    // is present but does not resolve still gets one, with the placeholder.
    if (classDef.superclassIdx != kNoIndex) {
        w.lit("  Superclass        : '");
        textOrUnknown(w, typeDescriptorSpan(image, classDef.superclassIdx));
        w.lit("'\n");
    }
}

void reportListHeadingPlain(PlainHeading heading) {
    // There is no default case, so a new PlainHeading value prints nothing until it has its own
    // case here.
    switch (heading) {
        case HeadingInterfaces: out::lit("  Interfaces        -\n"); break;
        case HeadingStaticFields: out::lit("  Static fields     -\n"); break;
        case HeadingInstanceFields: out::lit("  Instance fields   -\n"); break;
        case HeadingDirectMethods: out::lit("  Direct methods    -\n"); break;
        case HeadingVirtualMethods: out::lit("  Virtual methods   -\n"); break;
    }
}

void reportClassTailPlain(const DexImage* image, const ClassDefItem& classDef) {
    LineWriter w;
    w.lit("  source_file_idx   : ");
    w.dec(static_cast<int32_t>(classDef.sourceFileIdx));
    w.lit(" (");
    // "unknown" means that no source file is recorded, and its index prints as -1; the placeholder
    // means that an index is recorded but its string cannot be read.
    if (classDef.sourceFileIdx == kNoIndex) {
        w.lit("unknown");
    } else {
        textOrUnknown(w, stringSpan(image, classDef.sourceFileIdx));
    }
    w.lit(")\n\n");
}

void reportInterfacePlain(const DexImage* image, uint16_t typeIdx, uint32_t index) {
    LineWriter w;
    w.lit("    #");
    w.dec(static_cast<int32_t>(index));
    w.lit("              : '");
    textOrUnknown(w, typeDescriptorSpan(image, typeIdx));
    w.lit("'\n");
}

void reportFieldPlain(const DexImage* image, const FieldEntry* field, uint32_t index) {
    FieldIdItem id;
    TextSpan classDescriptor{nullptr, 0};
    TextSpan name{nullptr, 0};
    TextSpan type{nullptr, 0};
    // The spans start out null, so when the field id cannot be read the field keeps its lines and
    // position, with placeholders for class, name and type.
    if (fieldIdAt(image, field->fieldIdx, &id)) {
        classDescriptor = typeDescriptorSpan(image, id.classIdx);
        name = stringSpan(image, id.nameIdx);
        type = typeDescriptorSpan(image, id.typeIdx);
    }
    LineWriter w;
    writeMemberClassLine(w, index, classDescriptor);
    w.lit("      name          : '");
    textOrUnknown(w, name);
    w.lit("'\n      type          : '");
    textOrUnknown(w, type);
    w.lit("'\n      access        : ");
    writeFlags(w, field->accessFlags, TargetField);
}

void reportMethodPlain(const DexImage* image, const MethodEntry* method, uint32_t index) {
    const MethodRefTexts ref = resolveMethodRef(image, method->methodIdx);
    {
        // The inner block ends this writer before reportCodeItem and emitNewline produce output of
        // their own, which keeps the method's lines ahead of its code section.
        LineWriter w;
        writeMemberClassLine(w, index, ref.classDescriptor);
        w.lit("      name          : '");
        textOrUnknown(w, ref.name);
        w.lit("'\n      type          : '");
        writeMethodSignature(w, image, ref);
        w.lit("'\n      access        : ");
        writeFlags(w, method->accessFlags, TargetMethod);
        // Offset 0 marks a method without code, such as an abstract or native one. The same test
        // below keeps reportCodeItem to methods that have a code item.
        if (method->codeOff == 0) {
            w.lit("      code          : (none)\n");
        } else {
            w.lit("      code          -\n");
        }
    }
    if (method->codeOff != 0) reportCodeItem(image, method);
    // Under -d the empty line follows every method, including those without code.
    if (dumpSettings.wantDisassembly) emitNewline();
}
