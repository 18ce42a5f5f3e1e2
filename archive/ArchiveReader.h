#pragma once

#include "ArchiveEntry.h"
#include "ArchiveResult.h"
#include "ArchiveSource.h"
#include "EntryStream.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One open archive: minizip's reader over an ArchiveSource, the entry open for reading,
// the last entry reported, the password and the base folder of relative targets. Used
// through the handle interface (ArchiveHandle.h), by one thread at a time.
class ArchiveReader
{
public:
    ArchiveReader();
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader &) = delete;
    ArchiveReader &operator=(const ArchiveReader &) = delete;

    // `kind` is an ArchiveSource kind; `path` is used for FileName, `descriptor` for
    // Descriptor, `data` and `size` for Memory.
    ArchiveResult open(int kind, int descriptor, const std::u16string &path, const void *data, std::size_t size,
                       const char *password);
    ArchiveResult getEntry(int index, ArchiveEntry *entry);
    ArchiveResult findEntry(const std::u16string &name, bool ignoreCase, int *index, ArchiveEntry *entry);
    ArchiveResult extractToFile(int index, const std::u16string &target);
    ArchiveResult extractToDescriptor(int index, int fd);
    ArchiveResult extractToMemory(int index, void *buffer, std::size_t size);
    ArchiveResult setBaseDirectory(const std::u16string &directory);
    void setFlushDeferred(bool deferred) { flushDeferred = deferred; }
    void close();
    // The system's error of the first read of the archive that failed (or of its open);
    // 0 while none has. A read that failed makes any later failure a failed read
    // (ArchiveHandle.cpp), whatever it looked like to minizip: a package that an I/O error
    // hit is not a damaged one.
    int readFailure() const { return source.readError ? source.readErrno : 0; }

private:
    // What extraction needs of an entry beyond what it reports.
    struct Details
    {
        bool controlInName = false;  // the stored name holds a byte below 0x20 (NUL included)
        bool specialFile = false;    // a Unix symlink, device, FIFO or socket
        bool oversize = false;       // declares more than its 32-bit size field reports
        EntryStream::Entry stream;   // how its data is read
    };

    bool entriesApart();
    ArchiveResult reach(int index);
    ArchiveResult loadCurrent(int index, ArchiveEntry *entry, Details *details);
    ArchiveResult locate(int index, ArchiveEntry *entry, Details *details);
    ArchiveResult openForReading(const Details &details);
    ArchiveResult finishReading();
    void closeOpenEntry();
    ArchiveResult writeEntry(int fd);
    ArchiveResult extractFolder(const std::u16string &target);

    void *zip = nullptr;             // minizip's archive
    int openIndex = -1;              // entry open for reading, -1 when none
    EntryStream stream;              // its data
    ArchiveEntry cachedEntry;        // the last entry reported
    Details cachedDetails;
    int cachedIndex = -1;            // its index, -1 when nothing is cached
    std::string password;
    bool hasPassword = false;
    std::vector<unsigned char> buffer; // 16384 bytes from the first extraction to a file or descriptor on
    std::u16string baseDirectory;    // ends in "/" or "\"
    bool flushDeferred = false;      // extracted files are flushed by the caller, all at once
    ArchiveSource source;
    int entryCount = 0;
    int currentNumber = -1;          // minizip's current entry, -1 when unknown
    int unreachable = INT_MAX;       // first index that could not be reached
    ArchiveResult unreachableResult = ArchiveSuccess;
};
