#pragma once

#include <cstdint>

// Result codes of the ZIP archive reader (0 is success) and their texts. Every operation
// of the archive handle interface stores its result as the process-wide last result, which
// archiveResultText reads when it is asked for the code 1.
using ArchiveResult = std::uint32_t;

enum : ArchiveResult {
    ArchiveSuccess = 0,
    ArchiveDuplicateFailed = 0x100,
    ArchiveCannotOpen = 0x200,      // archive file not opened or no ZIP; target not created
    ArchiveNoMemory = 0x300,
    ArchiveWriteFailed = 0x400,
    ArchiveNotFound = 0x500,
    ArchiveMoreData = 0x600,        // extraction to memory: more data follows
    ArchiveCorrupt = 0x700,         // an entry's headers are inconsistent
    ArchiveReadFailed = 0x800,
    ArchivePassword = 0x1000,       // a password is needed or wrong
    ArchiveBadArgument = 0x10000,
    ArchiveNotInMemory = 0x20000,
    ArchiveMemoryTooSmall = 0x30000,
    ArchivePreviousError = 0x40000,
    ArchiveAdditionsEnded = 0x50000,
    ArchiveSizeMismatch = 0x60000,
    ArchivePartlyUnzipped = 0x70000,
    ArchiveNotArchiveHandle = 0x80000,
    ArchiveOpenedTwice = 0x1000000,
    ArchiveUnseekable = 0x2000000,
    ArchiveChangeRefused = 0x4000000,
    ArchiveInflateFailed = 0x5000000, // inflating failed, the entry ended early or its CRC is wrong
};

// The code 1 stands for the last result when passed to archiveResultText.
constexpr ArchiveResult ArchiveLastResult = 1;

// Stores `result` as the last result and returns it; `readError` is the system's error
// (errno) behind a result of 0x800, a failed read.
ArchiveResult archiveSetLastResult(ArchiveResult result, int readError = 0);
ArchiveResult archiveLastResult();
// The system's error behind the latest result 0x800 (kept while other results follow, so
// that it can be said after the archive is closed); 0 before any.
int archiveLastReadError();

// Copies at most size - 1 characters of the code's text and a terminating NUL into
// `buffer` (when it is given and size is above 0); returns the full text's length.
int archiveResultText(ArchiveResult code, char16_t *buffer, int size);
