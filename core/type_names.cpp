#include "core/type_names.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* primitiveWord(char c) {
    switch (c) {
        case 'B': return "byte";
        case 'C': return "char";
        case 'D': return "double";
        case 'F': return "float";
        case 'I': return "int";
        case 'J': return "long";
        case 'S': return "short";
        case 'V': return "void";
        case 'Z': return "boolean";
        default: return "UNKNOWN";
    }
}

char dotted(char c) { return (c == '/' || c == '$') ? '.' : c; }

}  // namespace

char* readableTypeName(const char* descriptor) {
    size_t n = std::strlen(descriptor);
    size_t depth = 0;
    // A '[' counts as an array mark only while another character follows it.
    while (n >= 2 && descriptor[depth] == '[') {
        ++depth;
        --n;
    }
    const char* element = descriptor + depth;
    const char* body = element;
    size_t bodyLen = n;
    if (n == 1) {
        body = primitiveWord(element[0]);
        bodyLen = std::strlen(body);
    } else if (n >= 2 && element[0] == 'L' && element[n - 1] == ';') {
        body = element + 1;
        bodyLen = n - 2;
    }

    char* result = static_cast<char*>(std::malloc(bodyLen + 2 * depth + 1));
    if (result == nullptr) return nullptr;
    char* out = result;
    for (size_t i = 0; i < bodyLen; ++i) *out++ = dotted(body[i]);
    for (size_t i = 0; i < depth; ++i) {
        *out++ = '[';
        *out++ = ']';
    }
    *out = '\0';
    return result;
}

char* simpleClassName(const char* descriptor) {
    const char* slash = std::strrchr(descriptor, '/');
    const char* tail;
    if (slash != nullptr) {
        tail = slash + 1;
    } else {
        // An empty descriptor has no first character to skip.
        tail = descriptor[0] == '\0' ? descriptor : descriptor + 1;
    }
    size_t tailLen = std::strlen(tail);
    size_t len = tailLen == 0 ? 0 : tailLen - 1;  // drop the ';' without testing it

    char* result = static_cast<char*>(std::malloc(len + 1));
    if (result == nullptr) return nullptr;
    for (size_t i = 0; i < len; ++i) result[i] = tail[i] == '$' ? '.' : tail[i];
    result[len] = '\0';
    return result;
}
