#include "fileio/archive_dex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fileio/zip_extract.h"
#include "fileio/zip_reader.h"

const char* const zipDexEntryName = "classes.dex";

OpenResult extractArchiveDex(const char* zipName, const char* outName, int* outFd) {
    *outFd = -1;
    ZipReader reader;
    OpenResult result = OpenOk;
    int fd = -1;

    if (openZipReader(zipName, &reader) != 0) {
        fprintf(stderr, "Unable to open '%s' as zip archive\n", zipName);
        closeZipReader(&reader);
        return OpenNotZip;
    }

    // Created exclusively: any existing name (a file, a directory, a symlink,
    // even a dangling one) is refused and left alone. The entry is written
    // through this descriptor, which the caller then maps; the name is never
    // reopened.
    fd = open(outName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        int error = errno;
        fprintf(stderr, "Unable to create output file '%s': %s\n", outName, strerror(error));
        closeZipReader(&reader);
        return OpenCannotCreateTemp;
    }

    ZipEntry entry = lookupZipEntry(&reader, zipDexEntryName);
    if (entry == nullptr) {
        fprintf(stderr, "Unable to find '%s' in '%s'\n", zipDexEntryName, zipName);
        result = OpenNoClassesDex;
    } else if (extractZipEntry(&reader, entry, fd) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        fprintf(stderr, "Extract of '%s' from '%s' failed\n", zipDexEntryName, zipName);
        result = OpenExtractFailed;
    }

    if (result == OpenOk) {
        *outFd = fd;
    } else {
        // Only the file created above is removed, empty or partly written.
        close(fd);
        unlink(outName);
    }
    closeZipReader(&reader);
    return result;
}
