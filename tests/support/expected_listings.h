// A listing that the unit and the end-to-end tests of the XML layout both
// check: the image and the text it must give.
#pragma once

#include <string>

#include "fixtures/dex_builder.h"

namespace expected {

// Lpkg/sub/Outer$Inner; extends Lpkg/Base;, with a public static final int
// MAX, a private field that the listing leaves out, and a public constructor.
fixture::BuiltDex nestedClassImage();

// Its XML listing inside <api>: the package element with the class element.
std::string nestedClassXml();

}  // namespace expected
