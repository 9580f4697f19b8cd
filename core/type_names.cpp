#include "core/type_names.h"

#include <cstdlib>
#include <cstring>

#include "platform/line_writer.h"

namespace {

struct Word {
    const char* text;
    size_t length;
};

Word primitiveWord(char c) {
    switch (c) {
        case 'B': return {"byte", 4};
        case 'C': return {"char", 4};
        case 'D': return {"double", 6};
        case 'F': return {"float", 5};
        case 'I': return {"int", 3};
        case 'J': return {"long", 4};
        case 'S': return {"short", 5};
        case 'V': return {"void", 4};
        case 'Z': return {"boolean", 7};
        default: return {"UNKNOWN", 7};
    }
}

// A readable type name: the body, its separators turned into dots, then
// "[]" `depth` times.
struct ReadableParts {
    const char* body;
    size_t bodyLength;
    size_t depth;
};

// For "[[I" two marks are counted and "I" remains, giving "int" with depth 2, so "int[][]". A lone
// "[" is not counted as a mark and becomes "UNKNOWN" through primitiveWord.
ReadableParts readableParts(const char* descriptor, size_t n) {
    size_t depth = 0;
    // A '[' counts as an array mark only while another character follows it.
    while (n >= 2 && descriptor[depth] == '[') {
        ++depth;
        --n;
    }
    const char* element = descriptor + depth;
    if (n == 1) {
        const Word word = primitiveWord(element[0]);
        return {word.text, word.length, depth};
    }
    // The length test keeps a single "L" out of this branch and n - 2 from wrapping; "L;" gives an
    // empty body.
    if (n >= 2 && element[0] == 'L' && element[n - 1] == ';') return {element + 1, n - 2, depth};
    // Whatever has neither shape is shown whole, such as a name without its ';', and an empty
    // descriptor gives an empty body.
    return {element, n, depth};
}

// Must equal the number of bytes putReadable writes, because the heap buffer and the line's room
// are both sized from it.
size_t readableLength(const ReadableParts& parts) { return parts.bodyLength + 2 * parts.depth; }

// The class's own name: `length` bytes of `tail`, '$' turned into '.'.
struct SimpleParts {
    const char* tail;
    size_t length;
};

// In "Lpkg/Outer$Inner;" the tail starts after the '/' and is 12 bytes long, so 11 remain and
// print as "Outer.Inner". Without a slash, as in "LFoo;", the leading 'L' is skipped instead.
SimpleParts simpleParts(const char* descriptor, size_t n) {
    const void* slash = n == 0 ? nullptr : memrchr(descriptor, '/', n);
    const char* tail;
    if (slash != nullptr) {
        tail = static_cast<const char*>(slash) + 1;
    } else {
        // An empty descriptor has no first character to skip.
        tail = n == 0 ? descriptor : descriptor + 1;
    }
    const size_t tailLength = n - static_cast<size_t>(tail - descriptor);
    // The tail is empty when the text ends in '/' or has at most one character and no slash;
    // subtracting 1 there would wrap the size.
    return {tail, tailLength == 0 ? 0 : tailLength - 1};  // drop the ';' without testing it
}

char dottedType(char c) { return (c == '/' || c == '$') ? '.' : c; }
char dottedClass(char c) { return c == '$' ? '.' : c; }

template <char (*convert)(char)>
char* putConverted(char* out, const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = convert(text[i]);
    return out + n;
}

char* putBrackets(char* out, size_t depth) {
    for (size_t i = 0; i < depth; ++i) {
        *out++ = '[';
        *out++ = ']';
    }
    return out;
}

char* putReadable(char* out, const ReadableParts& parts) {
    // Primitive words pass through the same conversion unchanged, since they contain neither '/'
    // nor '$'.
    return putBrackets(putConverted<dottedType>(out, parts.body, parts.bodyLength), parts.depth);
}

// A text longer than the writer's room goes in in room-sized runs.
template <char (*convert)(char), typename Writer>
void writeConverted(Writer& out, const char* text, size_t n) {
    while (n > 0) {
        const size_t run = n < LineWriter::kRoom ? n : LineWriter::kRoom;
        out.advance(putConverted<convert>(out.room(run), text, run));
        text += run;
        n -= run;
    }
}

template <typename Writer>
void writeBrackets(Writer& out, size_t depth) {
    constexpr size_t kPairsPerRun = LineWriter::kRoom / 2;
    while (depth > 0) {
        const size_t run = depth < kPairsPerRun ? depth : kPairsPerRun;
        out.advance(putBrackets(out.room(2 * run), run));
        depth -= run;
    }
}

// The texts, written through anything with a LineWriter's room() and
// advance(): a line, or a heap block for the heap forms, which thereby take
// the very path the reports take.
template <typename Writer>
void writeReadable(Writer& out, const char* descriptor, size_t length) {
    const ReadableParts parts = readableParts(descriptor, length);
    const size_t total = readableLength(parts);
    if (total <= LineWriter::kRoom) {
        out.advance(putReadable(out.room(total), parts));
        return;
    }
    writeConverted<dottedType>(out, parts.body, parts.bodyLength);
    writeBrackets(out, parts.depth);
}

template <typename Writer>
void writeSimple(Writer& out, const char* descriptor, size_t length) {
    const SimpleParts parts = simpleParts(descriptor, length);
    writeConverted<dottedClass>(out, parts.tail, parts.length);
}

// A heap block that was given room for the whole text.
struct BlockWriter {
    char* end;
    char* room(size_t /*n*/) { return end; }
    void advance(char* newEnd) { end = newEnd; }
};

// The text `write` makes of the descriptor, `length` bytes long, as a heap
// string, or null when memory runs out.
template <void (*write)(BlockWriter&, const char*, size_t)>
char* heapText(const char* descriptor, size_t descriptorLength, size_t length) {
    char* result = static_cast<char*>(std::malloc(length + 1));
    if (result == nullptr) return nullptr;
    BlockWriter out{result};
    write(out, descriptor, descriptorLength);
    *out.end = '\0';
    return result;
}

}  // namespace

char* readableTypeName(const char* descriptor) {
    const size_t n = std::strlen(descriptor);
    return heapText<writeReadable<BlockWriter>>(descriptor, n, readableLength(readableParts(descriptor, n)));
}

void writeReadableTypeName(LineWriter& line, const char* descriptor, size_t length) {
    writeReadable(line, descriptor, length);
}

char* simpleClassName(const char* descriptor) {
    const size_t n = std::strlen(descriptor);
    return heapText<writeSimple<BlockWriter>>(descriptor, n, simpleParts(descriptor, n).length);
}

void writeSimpleClassName(LineWriter& line, const char* descriptor, size_t length) {
    writeSimple(line, descriptor, length);
}
