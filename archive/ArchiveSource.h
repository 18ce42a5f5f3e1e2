#pragma once

#include "UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <minizip/ioapi.h>

// The bytes minizip reads an archive from: a POSIX descriptor (its own or the caller's)
// or a block of memory the caller keeps alive. A descriptor is read from the position it
// had when the source was made, so an archive behind other bytes reads as if it began
// there. A file this layer opens itself is read through a buffer (minizip reads its
// headers a few bytes at a time), at positions of its own, not through the descriptor's.
struct ArchiveSource
{
    enum Kind { Descriptor = 1, FileName = 2, Memory = 3 };

    bool isFile = false;            // reads a descriptor, else memory
    bool canSeek = false;
    int fd = -1;
    bool readError = false;         // sticky: a descriptor read failed (or the file could not be opened to read)
    int readErrno = 0;              // the system's error of the first such failure
    std::int64_t initialOffset = 0; // the descriptor's position when the source was made
    UniqueFd owned;                 // `fd`, when this layer opened it itself
    const std::uint8_t *data = nullptr;
    std::size_t length = 0;
    std::size_t position = 0;       // of memory, or of a buffered file
    bool buffered = false;          // a file read through `buffer`
    std::vector<std::uint8_t> buffer;
    std::int64_t bufferStart = 0;   // the file position of buffer[0]
    std::size_t bufferFill = 0;     // the bytes in the buffer

    // Sets the source up by its kind; `path` is a UTF-8 file name for FileName. Returns the
    // archive result of the attempt (0; 0x200 for a file that is missing or no regular file;
    // 0x800, with readErrno, for one that is there but cannot be opened to read, such as on
    // an I/O error; 0x10000 for an unknown kind).
    std::uint32_t open(int kind, int descriptor, const char *path, const void *memory, std::size_t size);
    // Notes a failed read (or open) with the system's error `error`; the first one is kept.
    void failedRead(int error);
    // The total number of bytes from the start of the archive on, or -1.
    std::int64_t size() const;

    // minizip's file functions over this source (the opaque value is the source).
    static zlib_filefunc64_def functions(ArchiveSource *source);
};
