// The placeholder the reports print wherever a reference of the image cannot
// be resolved or a text cannot be built.
#pragma once

inline const char* orUnknown(const char* text) { return text != nullptr ? text : "???"; }
