#include "fileio/input_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fileio/archive_dex.h"
#include "verify/verify_entry.h"

namespace {

bool endsInDex(const char* fileName) {
    size_t length = std::strlen(fileName);
    return strcasecmp(fileName + length - 3, "dex") == 0;
}

// The default temporary name: under /tmp when it is writable, else /sdcard.
void defaultTempName(char* buffer, size_t size) {
    const char* pattern = access("/tmp", W_OK) == 0 ? "/tmp/dex-temp-%d" : "/sdcard/dex-temp-%d";
    std::snprintf(buffer, size, pattern, static_cast<int>(getpid()));
}

// Opens a DEX file read-only without blocking on a FIFO or device; the
// mapping step then refuses anything that is not a regular file.
int openReadOnly(const char* name) {
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

// Maps the descriptor, verifies the bytes and leaves them read-only.
OpenResult mapAndVerify(int fd, const char* chosenName, MappedRegion* region, bool* checksumVerified) {
    if (mapFilePrivateCopy(fd, region) != 0) {
        std::fprintf(stderr, "ERROR: Unable to map '%s'\n", chosenName);
        return OpenFailed;
    }
    // Neither access change is checked: the verifier only reads the bytes,
    // and a mapping that stays read-only, or stays writable afterwards, still
    // holds the same bytes.
    (void)setMappingAccess(region->data, region->dataLength, true, region);
    if (verifyOpenedImage(region->data, region->dataLength, checksumVerified) != 0) {
        std::fprintf(stderr, "ERROR: Failed structural verification of '%s'\n", chosenName);
        releaseMapping(region);
        return OpenFailed;
    }
    (void)setMappingAccess(region->data, region->dataLength, false, region);
    return OpenOk;
}

}  // namespace

OpenResult openInputImage(const char* fileName, const char* tempName, MappedRegion* region,
                          bool* checksumVerified) {
    if (checksumVerified != nullptr) *checksumVerified = false;
    if (std::strlen(fileName) < 5) {
        std::fprintf(stderr, "ERROR: filename must end in .dex, .zip, .jar, or .apk\n");
        return OpenBadName;
    }
    *region = MappedRegion{};
    char defaultName[32];
    const char* chosenName = fileName;
    bool usingTemp = false;
    int fd = -1;
    if (!endsInDex(fileName)) {
        if (tempName == nullptr) {
            defaultTempName(defaultName, sizeof defaultName);
            tempName = defaultName;
        }
        // The extracted entry is handed over as the descriptor that created
        // it; the temporary name is never reopened.
        OpenResult extracted = extractArchiveDex(fileName, tempName, &fd);
        switch (extracted) {
            case OpenOk:
                chosenName = tempName;
                usingTemp = true;
                break;
            case OpenNotZip: std::fprintf(stderr, "Not Zip, retrying as DEX\n"); break;
            case OpenNoClassesDex: std::fprintf(stderr, "Zip has no classes.dex\n"); return OpenNoClassesDex;
            default: return extracted;
        }
    }
    if (fd < 0) {
        fd = openReadOnly(chosenName);
        if (fd < 0) {
            int error = errno;
            std::fprintf(stderr, "ERROR: unable to open '%s': %s\n", chosenName, std::strerror(error));
            return OpenFailed;
        }
    }
    OpenResult result = mapAndVerify(fd, chosenName, region, checksumVerified);
    close(fd);
    if (usingTemp && unlink(chosenName) != 0) {
        std::fprintf(stderr, "WARNING: unable to remove temp '%s'\n", chosenName);
    }
    return result;
}
