// Names and texts in the style of application code for the application-like
// benchmark image: packages, classes, members, locals and string literals made
// of a fixed vocabulary, so that many names share words and many strings are
// shared across the image, as in real code. A share of the classes is named
// as a shrinker names them (short letters).
#pragma once

#include <string>
#include <vector>

#include "app_random.h"

namespace bench {

// "camel" -> "Camel".
std::string capitalized(const std::string& word);

// The package directories of the image ("com/quorlex/app/media/"), each
// ending with a slash; the first fifth are short, shrunk names ("a/").
std::vector<std::string> makePackages(Random& random, int count);
// Package directories of a library under `root` ("korvane/"): "korvane/view/".
std::vector<std::string> makeLibraryPackages(Random& random, int count, const std::string& root);

// A simple class name: two words and a usual suffix, or a shrunk letter name.
std::string makeClassName(Random& random, bool shrunk, int serial);
// A method name ("getItemCount", "onClick", "a").
std::string makeMethodName(Random& random, bool shrunk);
// A field name ("mListener", "count", "MAX_SIZE" for constants, "a").
std::string makeFieldName(Random& random, bool isStatic, bool shrunk);
// Names of locals and parameters, most used first.
const std::vector<std::string>& localNames();
// A string literal: log tags, messages, keys, formats, addresses.
std::string makeLiteral(Random& random, int serial);
// An opaque text of about `length` characters in modified UTF-8, as compilers
// store encoded metadata: mostly ASCII, some two- and three-byte characters
// and an encoded zero now and then.
std::string makeEncodedText(Random& random, uint32_t length);

}  // namespace bench
