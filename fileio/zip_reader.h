// Zip archive reader, archive side: finds the end-of-central-directory
// record, maps the central directory read-only, indexes the entry names in an
// open-addressing hash table and looks entries up by name. Entry facts and
// extraction live in fileio/zip_extract.h. Diagnostics go to the platform log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileio/mapping.h"
#include "fileio/zip_records.h"

// One slot of the name table. The name points into the mapped directory and
// is not NUL-terminated; a null name marks an empty slot.
struct ZipNameSlot {
    const uint8_t* name;
    uint16_t nameSize;
};

// Handle of one entry of an open reader: its slot index + 10000; 0 = none.
using ZipEntry = void*;

constexpr intptr_t kZipEntryHandleBase = 10000;

// One archive. The caller owns the record; while open, the reader owns the
// descriptor, the directory mapping and the slot table.
struct ZipReader {
    int fd;                          // -1 when none
    int64_t centralDirOffset;        // file offset of the directory (32-bit value); -1 when closed
    MappedRegion centralDirMapping;  // the directory, mapped read-only and shared
    int entryCount;                  // records to index (1 to 65535 while open); -1 when closed
    int slotCount;                   // a power of two; -1 when closed
    ZipNameSlot* slots;              // slotCount slots; null when closed
};

// Puts the reader in the closed state, opens fileName read-only and hands the
// descriptor to openZipReaderOnDescriptor. 0; the errno of a failed open (-1
// when errno is 0); or the result of openZipReaderOnDescriptor.
[[nodiscard]] int openZipReader(const char* fileName, ZipReader* reader);

// Takes ownership of fd, locates and maps the central directory and indexes
// it. 0, or -1 with the reader closed (fd closed too). fileName is used only
// in the "not zip" message.
[[nodiscard]] int openZipReaderOnDescriptor(int fd, const char* fileName, ZipReader* reader);

// Finds and checks the end record and maps the central directory; sets
// centralDirOffset, centralDirMapping and entryCount. 0 or -1.
[[nodiscard]] int locateCentralDirectory(int fd, const char* fileName, ZipReader* reader);

// Builds the name table over the first entryCount records of the mapped
// directory. 0 or -1 (a partial table is left for closeZipReader).
[[nodiscard]] int indexCentralDirectory(ZipReader* reader);

// The entry whose name equals entryName exactly (byte for byte, full length),
// the first in directory order among duplicates; 0 when none.
ZipEntry lookupZipEntry(const ZipReader* reader, const char* entryName);

// Closes the descriptor, releases the mapping and frees the table; safe to
// call again and on a reader whose opening failed.
void closeZipReader(ZipReader* reader);

// The slot index of a handle, or -1 when the handle names no used slot.
long zipEntrySlotIndex(const ZipReader* reader, ZipEntry entry);

// The central-directory record of a used slot (its fixed part lies just
// before its name).
inline const uint8_t* zipCentralRecordOfSlot(const ZipReader* reader, long slotIndex) {
    return reader->slots[slotIndex].name - kZipCentralRecordSize;
}
