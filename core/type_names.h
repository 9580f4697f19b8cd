// Source-style names from type descriptors, for the listings and the disassembly.
#pragma once

#include <cstddef>

#include "platform/line_writer.h"

// "int", "pkg.Outer.Inner[][]", ...: primitive words, dots for '/' and '$',
// "[]" per array level. A new heap string the caller frees, or null when
// memory runs out.
[[nodiscard]] char* readableTypeName(const char* descriptor);
// The same text of the `length` bytes at `descriptor`, written into a line.
void writeReadableTypeName(LineWriter& line, const char* descriptor, size_t length);

// The class's own name: the text after the last '/' (or after the first
// character) without its last character, '$' turned into '.'. A new heap
// string the caller frees, or null when memory runs out.
[[nodiscard]] char* simpleClassName(const char* descriptor);
// The same text of the `length` bytes at `descriptor`, written into a line.
void writeSimpleClassName(LineWriter& line, const char* descriptor, size_t length);
