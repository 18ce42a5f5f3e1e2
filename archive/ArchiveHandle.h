#pragma once

#include "ArchiveEntry.h"
#include "ArchiveResult.h"

#include <cstddef>
#include <cstdint>
#include <string>

class ArchiveReader;

// The ZIP archive reader through which the installer lists, finds and extracts the entries
// of its packages. Plain C++ on POSIX descriptors and UTF-16 paths (no Qt), used by one
// thread at a time. Every operation taking a handle refuses a null one (0x10000) and one
// that is no open archive (0x80000), and stores its result as the last result
// (ArchiveResult.h). Extraction to a file never writes outside the base folder for a
// relative target, never makes a link and never leaves a half-written file behind.
struct ArchiveHandle
{
    ArchiveHandle() = default;
    ~ArchiveHandle();
    ArchiveHandle(const ArchiveHandle &) = delete;
    ArchiveHandle &operator=(const ArchiveHandle &) = delete;

    std::uint32_t kind = 0;          // 1 for an open archive
    ArchiveReader *reader = nullptr; // owned
};

// Each returns a new handle, or null with the last result telling why. The descriptor
// is read from its current position on and stays the caller's; the file is opened here
// and closed by archiveClose; the memory must stay alive until archiveClose.
ArchiveHandle *archiveOpenHandle(int fd, const char *password);
ArchiveHandle *archiveOpenFile(const std::u16string &path, const char *password);
ArchiveHandle *archiveOpenMemory(const void *data, std::size_t length, const char *password);

// Fills `entry`; the index -1 gives the number of entries in `entry->index`.
ArchiveResult archiveGetEntry(ArchiveHandle *handle, int index, ArchiveEntry *entry);
// Finds an entry by its stored name; `index` and `entry` may be null.
ArchiveResult archiveFindEntry(ArchiveHandle *handle, const std::u16string &name, bool ignoreCase, int *index,
                               ArchiveEntry *entry);
// Writes the entry to the file `target` (a relative one lies under the base folder), or
// makes the folder of a directory entry.
ArchiveResult archiveExtractToFile(ArchiveHandle *handle, int index, const std::u16string &target);
// Writes the entry to the descriptor, which stays open.
ArchiveResult archiveExtractToHandle(ArchiveHandle *handle, int index, int fd);
// Fills the buffer with the next part of the entry: 0x600 while more follows, 0 at its end.
ArchiveResult archiveExtractToMemory(ArchiveHandle *handle, int index, void *buffer, std::size_t size);
// The folder relative targets are joined to; it starts as the root.
ArchiveResult archiveSetBaseDirectory(ArchiveHandle *handle, const std::u16string &directory);
// With `deferred`, the files archiveExtractToFile writes from then on are not flushed to
// disk one by one: the caller flushes them all at once (the many files of a package, before
// its install commits). Each is still written whole before it takes its name.
ArchiveResult archiveSetFlushDeferred(ArchiveHandle *handle, bool deferred);
// Closes the archive and frees the handle.
ArchiveResult archiveClose(ArchiveHandle *handle);
bool archiveIsHandle(const ArchiveHandle *handle);

// Whether the regular file at `path` begins as a ZIP archive does, with the signature of an
// entry's local header or of the end record of an empty archive: such a file that does not
// open as an archive is a damaged or incomplete one (cut short in its copy or download),
// not some other kind of file. Not part of the handle interface: it sets no last result.
bool archiveBeginsAsZip(const std::u16string &path);
