// Chooses and orders the report sections of one parsed image.
#pragma once

#include "core/dex_image.h"

void reportDexImage(const char* fileName, const DexImage* image);
