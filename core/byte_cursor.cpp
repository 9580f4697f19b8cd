/*
 * Out-of-line LEB128 reads: a failed cursor yields 0 and stays put, otherwise the reader moves it
 * and may fail it.
 */
#include "core/byte_cursor.h"

uint32_t ByteCursor::ulebLonger() { return ok_ ? readUlebChecked(&pos_, limit_, &ok_) : 0; }

int32_t ByteCursor::slebLonger() { return ok_ ? readSlebChecked(&pos_, limit_, &ok_) : 0; }

uint32_t ByteCursor::ulebWithinLonger() { return ok_ ? readUlebWithin(&pos_, limit_, &ok_) : 0; }

int32_t ByteCursor::slebWithinLonger() { return ok_ ? readSlebWithin(&pos_, limit_, &ok_) : 0; }
