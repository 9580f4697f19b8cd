#include "fileio/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/bit_math.h"
#include "core/byte_cursor.h"
#include "core/le_bytes.h"
#include "core/malloc_ptr.h"
#include "fileio/retrying_read.h"
#include "platform/korvane_log.h"

namespace {

// Clears the record to the closed state without releasing anything.
void resetReader(ZipReader* reader) {
    reader->fd = -1;
    reader->centralDirOffset = -1;
    reader->centralDirMapping.data = nullptr;
    reader->centralDirMapping.dataLength = 0;
    reader->centralDirMapping.regionStart = nullptr;
    reader->centralDirMapping.regionLength = 0;
    reader->entryCount = -1;
    reader->slotCount = -1;
    reader->slots = nullptr;
}

uint32_t hashName(const uint8_t* name, size_t length) {
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) {
        h = h * 31 + name[i];
    }
    return h;
}

// The position of the highest end-record signature in the window, which
// holds at least one end record's bytes.
bool findEndRecord(const uint8_t* window, size_t length, size_t* position) {
    for (size_t at = length - kZipEndRecordSize;; --at) {
        if (readU32LE(window + at + ZipEndField::kSignature) == kZipEndRecordSignature) {
            *position = at;
            return true;
        }
        if (at == 0) {
            return false;
        }
    }
}

// Checks the end record found at file offset eocdOffset and maps the
// directory it describes.
int mapCentralDirectory(int fd, const ZipEndRecord& record, int64_t eocdOffset, ZipReader* reader) {
    if (static_cast<int64_t>(record.dirOffset) + static_cast<int64_t>(record.dirSize) > eocdOffset) {
        LOGW("Zip: bad offsets (dir %ld, size %u, eocd %ld)\n", static_cast<long>(record.dirOffset),
             static_cast<unsigned>(record.dirSize), static_cast<long>(eocdOffset));
        return -1;
    }
    if (record.entryCount == 0) {
        LOGW("Zip: empty archive?\n");
        return -1;
    }
    if (mapFileRangeReadOnly(fd, record.dirOffset, record.dirSize, &reader->centralDirMapping) != 0) {
        LOGW("Zip: cd map failed\n");
        return -1;
    }
    reader->entryCount = record.entryCount;
    reader->centralDirOffset = record.dirOffset;
    return 0;
}

}  // namespace

int openZipReader(const char* fileName, ZipReader* reader) {
    // Closed first, so that a failed open never leads to closing a
    // descriptor this reader does not own.
    resetReader(reader);
    // Non-blocking, so that a FIFO or a device does not hang the open; the
    // end-record search refuses anything that is not a regular file.
    int fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int error = errno;
        return error != 0 ? error : -1;
    }
    return openZipReaderOnDescriptor(fd, fileName, reader);
}

int openZipReaderOnDescriptor(int fd, const char* fileName, ZipReader* reader) {
    resetReader(reader);
    reader->fd = fd;
    if (locateCentralDirectory(fd, fileName, reader) != 0 || indexCentralDirectory(reader) != 0) {
        closeZipReader(reader);
        return -1;
    }
    return 0;
}

int locateCentralDirectory(int fd, const char* fileName, ZipReader* reader) {
    // Only a regular file has a tail to search; anything else is silently
    // not a zip archive, like a file too short to hold an end record.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || end < static_cast<off_t>(kZipEndRecordSize)) {
        return -1;
    }
    int64_t fileLength = end;
    size_t readLength = fileLength < static_cast<int64_t>(kZipMaxTailSearch)
                            ? static_cast<size_t>(fileLength)
                            : static_cast<size_t>(kZipMaxTailSearch);
    int64_t searchStart = fileLength - static_cast<int64_t>(readLength);

    MallocPtr<uint8_t> buffer(static_cast<uint8_t*>(std::malloc(readLength)));
    if (buffer == nullptr) {
        LOGW("Zip: cannot allocate %zd bytes for the end-record search\n", static_cast<ssize_t>(readLength));
        return -1;
    }
    if (::lseek(fd, static_cast<off_t>(searchStart), SEEK_SET) != static_cast<off_t>(searchStart)) {
        LOGW("Zip: seek %ld failed: %s\n", static_cast<long>(searchStart), std::strerror(errno));
        return -1;
    }
    ssize_t got = readRetryingEintr(fd, buffer.get(), readLength);
    if (got != static_cast<ssize_t>(readLength)) {
        LOGW("Zip: read %zd failed: %s\n", static_cast<ssize_t>(readLength), std::strerror(errno));
        return -1;
    }
    size_t position = 0;
    if (!findEndRecord(buffer.get(), readLength, &position)) {
        LOGD("Zip: EOCD not found, %s is not zip\n", fileName);
        return -1;
    }
    return mapCentralDirectory(fd, decodeZipEndRecord(buffer.get() + position),
                               searchStart + static_cast<int64_t>(position), reader);
}

int indexCentralDirectory(ZipReader* reader) {
    if (reader->entryCount <= 0 || reader->centralDirMapping.data == nullptr) {
        return -1;
    }
    // A load of at most three quarters, so probing always meets an empty slot.
    uint32_t slotCount = roundUpPowerOfTwo(static_cast<uint32_t>(reader->entryCount) * 4 / 3 + 1);
    ZipNameSlot* slots = static_cast<ZipNameSlot*>(std::calloc(slotCount, sizeof(ZipNameSlot)));
    if (slots == nullptr) {
        LOGW("Zip: cannot allocate %u name slots\n", static_cast<unsigned>(slotCount));
        return -1;
    }
    reader->slots = slots;
    reader->slotCount = static_cast<int>(slotCount);
    const uint32_t mask = slotCount - 1;

    // The walk reads through a cursor bounded by the directory's end, so no
    // pointer is formed for bytes that have not passed their range test;
    // offsets from the directory start are 64-bit.
    const uint8_t* directory = reader->centralDirMapping.data;
    const uint64_t dirSize = reader->centralDirMapping.dataLength;
    const uint64_t dirOffset = static_cast<uint64_t>(reader->centralDirOffset);
    ByteCursor walk(directory, directory + dirSize);
    for (int r = 0; r < reader->entryCount; ++r) {
        const uint64_t recordStart = dirSize - walk.remaining();
        const uint8_t* fixed = walk.take(kZipCentralRecordSize);
        if (fixed == nullptr) {
            LOGW("Zip: ran off the end (at %d)\n", r);
            return -1;
        }
        const ZipCentralRecord record = decodeZipCentralRecord(fixed);
        if (record.signature != kZipCentralRecordSignature) {
            LOGW("Zip: missed a central dir sig (at %d)\n", r);
            return -1;
        }
        if (record.localHeaderOffset >= dirOffset) {
            LOGW("Zip: bad LFH offset %ld at entry %d\n", static_cast<long>(record.localHeaderOffset), r);
            return -1;
        }
        const uint64_t tailLength = zipCentralTailLength(record);
        if (!walk.has(tailLength)) {
            uint64_t next = recordStart + kZipCentralRecordSize + tailLength;
            LOGW("Zip: bad CD advance (%d vs %zd) at entry %d\n", static_cast<int>(next),
                 static_cast<ssize_t>(dirSize), r);
            return -1;
        }
        // The name starts the record's tail.
        const uint8_t* name = walk.take(tailLength);
        uint32_t slot = hashName(name, record.nameLength) & mask;
        while (slots[slot].name != nullptr) {
            slot = (slot + 1) & mask;
        }
        slots[slot].name = name;
        slots[slot].nameSize = record.nameLength;
    }
    return 0;
}

ZipEntry lookupZipEntry(const ZipReader* reader, const char* entryName) {
    if (reader->slots == nullptr || reader->slotCount <= 0) {
        return nullptr;
    }
    // The length stays a size_t: a long name must not match a short one by a
    // truncated length.
    size_t length = std::strlen(entryName);
    if (length > 0xFFFF) {
        return nullptr;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(entryName);
    const uint32_t mask = static_cast<uint32_t>(reader->slotCount) - 1;
    uint32_t slot = hashName(bytes, length) & mask;
    // The table always keeps empty slots; the probe count is bounded anyway.
    for (int probes = 0; probes < reader->slotCount; ++probes) {
        const ZipNameSlot& entry = reader->slots[slot];
        if (entry.name == nullptr) {
            return nullptr;
        }
        if (entry.nameSize == length && std::memcmp(entry.name, bytes, length) == 0) {
            return reinterpret_cast<ZipEntry>(static_cast<intptr_t>(slot) + kZipEntryHandleBase);
        }
        slot = (slot + 1) & mask;
    }
    return nullptr;
}

void closeZipReader(ZipReader* reader) {
    if (reader->fd >= 0) {
        ::close(reader->fd);
    }
    releaseMapping(&reader->centralDirMapping);
    std::free(reader->slots);
    reader->fd = -1;
    reader->centralDirOffset = -1;
    reader->entryCount = -1;
    reader->slotCount = -1;
    reader->slots = nullptr;
}

long zipEntrySlotIndex(const ZipReader* reader, ZipEntry entry) {
    intptr_t index = reinterpret_cast<intptr_t>(entry) - kZipEntryHandleBase;
    if (index < 0 || reader->slots == nullptr || index >= static_cast<intptr_t>(reader->slotCount) ||
        reader->slots[index].name == nullptr) {
        return -1;
    }
    return static_cast<long>(index);
}
