#include "tool/plain_listing.h"

#include "core/image_access.h"
#include "disasm/method_disasm.h"
#include "platform/report_output.h"
#include "tool/access_flags.h"
#include "tool/code_report.h"
#include "tool/dump_settings.h"
#include "tool/method_texts.h"
#include "tool/output_lines.h"
#include "tool/unknown_text.h"

namespace {

// Room of the literals and numbers of a class head or a member.
constexpr size_t kLinesRoom = 256 + 2 * out::kNumberRoom + kAccessFlagTextRoom;

// "0x%04x (<flag names>)\n", after the label.
void writeFlags(OutputLines& w, uint32_t flags, AccessFlagTarget target) {
    w.lit("0x");
    w.hex4(flags);
    w.lit(" (");
    w.advance(putAccessFlagNames(w.at(), flags, target));
    w.lit(")\n");
}

// "    #%d              : (in %s)\n".
void writeMemberClassLine(OutputLines& w, uint32_t index, TextSpan classDescriptor) {
    w.lit("    #");
    w.dec(static_cast<int32_t>(index));
    w.lit("              : (in ");
    w.textOrUnknown(classDescriptor);
    w.lit(")\n");
}

}  // namespace

void reportClassHeadPlain(const DexImage* image, uint32_t classIndex, const ClassDefItem& classDef,
                          TextSpan descriptor) {
    OutputLines w(kLinesRoom);
    w.lit("Class #");
    w.dec(static_cast<int32_t>(classIndex));
    w.lit("            -\n  Class descriptor  : '");
    w.textOrUnknown(descriptor);
    w.lit("'\n  Access flags      : ");
    writeFlags(w, classDef.accessFlags, TargetClass);
    if (classDef.superclassIdx != kNoIndex) {
        w.lit("  Superclass        : '");
        w.textOrUnknown(typeDescriptorSpan(image, classDef.superclassIdx));
        w.lit("'\n");
    }
}

void reportListHeadingPlain(PlainHeading heading) {
    switch (heading) {
        case HeadingInterfaces: out::lit("  Interfaces        -\n"); break;
        case HeadingStaticFields: out::lit("  Static fields     -\n"); break;
        case HeadingInstanceFields: out::lit("  Instance fields   -\n"); break;
        case HeadingDirectMethods: out::lit("  Direct methods    -\n"); break;
        case HeadingVirtualMethods: out::lit("  Virtual methods   -\n"); break;
    }
}

void reportClassTailPlain(const DexImage* image, const ClassDefItem& classDef) {
    OutputLines w(64 + out::kNumberRoom);
    w.lit("  source_file_idx   : ");
    w.dec(static_cast<int32_t>(classDef.sourceFileIdx));
    w.lit(" (");
    if (classDef.sourceFileIdx == kNoIndex) {
        w.lit("unknown");
    } else {
        w.textOrUnknown(stringSpan(image, classDef.sourceFileIdx));
    }
    w.lit(")\n\n");
}

void reportInterfacePlain(const DexImage* image, uint16_t typeIdx, uint32_t index) {
    OutputLines w(32 + out::kNumberRoom);
    w.lit("    #");
    w.dec(static_cast<int32_t>(index));
    w.lit("              : '");
    w.textOrUnknown(typeDescriptorSpan(image, typeIdx));
    w.lit("'\n");
}

void reportFieldPlain(const DexImage* image, const FieldEntry* field, uint32_t index) {
    FieldIdItem id;
    TextSpan classDescriptor{nullptr, 0};
    TextSpan name{nullptr, 0};
    TextSpan type{nullptr, 0};
    if (fieldIdAt(image, field->fieldIdx, &id)) {
        classDescriptor = typeDescriptorSpan(image, id.classIdx);
        name = stringSpan(image, id.nameIdx);
        type = typeDescriptorSpan(image, id.typeIdx);
    }
    OutputLines w(kLinesRoom);
    writeMemberClassLine(w, index, classDescriptor);
    w.lit("      name          : '");
    w.textOrUnknown(name);
    w.lit("'\n      type          : '");
    w.textOrUnknown(type);
    w.lit("'\n      access        : ");
    writeFlags(w, field->accessFlags, TargetField);
}

void reportMethodPlain(const DexImage* image, const MethodEntry* method, uint32_t index) {
    const MethodTexts texts = resolveMethodTexts(image, method->methodIdx);
    {
        OutputLines w(kLinesRoom);
        writeMemberClassLine(w, index, texts.classDescriptor);
        w.lit("      name          : '");
        w.textOrUnknown(texts.name);
        w.lit("'\n      type          : '");
        writeMethodSignature(w, image, texts);
        w.lit("'\n      access        : ");
        writeFlags(w, method->accessFlags, TargetMethod);
        if (method->codeOff == 0) {
            w.lit("      code          : (none)\n");
        } else {
            w.lit("      code          -\n");
        }
    }
    if (method->codeOff != 0) reportCodeItem(image, method);
    if (dumpSettings.wantDisassembly) emitNewline();
}
