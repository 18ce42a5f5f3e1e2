#pragma once

#include "UniqueFd.h"
#include "kestroplatform_export.h"

#include <cstddef>
#include <string>

// Reads a file that a person, a package or another program may have placed: only a
// regular file (after following links) within a size bound; and writes a whole buffer
// to an open file, and flushes a folder after a rename in it. What stands at the path is
// looked at before anything is opened (a link followed by name to where it leads), so a
// device or a pipe never gets an open(); the file is then opened without following a
// link or waiting for a pipe's writer, and the open descriptor, which must be the file
// looked at, is what is checked and read: a name swapped for something else in between
// is never read through. A file that says one size and then reads on (a device file
// system's) stops at the bound.
namespace RegularFile {

// Why a read gave nothing.
enum Problem {
    NoProblem,
    Missing,    // nothing stands at the path (or a link leads nowhere)
    NotRegular, // a pipe, a device, a folder or a socket, or a link to one
    TooLarge,   // a regular file of more than the bound
    Unreadable  // it cannot be opened or read (permissions, an I/O error)
};

// The whole file into `contents`; false, with `contents` empty, when it cannot be
// opened, is no regular file or holds more than `limit` bytes.
KESTROPLATFORM_EXPORT bool read(const std::string &path, size_t limit, std::string &contents);
// The same, saying in `problem` why nothing was read.
KESTROPLATFORM_EXPORT bool read(const std::string &path, size_t limit, std::string &contents, Problem &problem);
// Reads the open file `fd` from where it stands to its end into `contents`; false, with
// `contents` empty, when it holds more than `limit` bytes (TooLarge) or a read fails
// (Unreadable). A `limit` of SIZE_MAX bounds nothing: the file is read to its end.
KESTROPLATFORM_EXPORT bool readOpen(int fd, size_t limit, std::string &contents, Problem &problem);
// Opens the file to read, without waiting for a pipe's writer, and tells in `problem`
// what stands there: NoProblem for a regular file of at most `limit` bytes (the
// descriptor is open, in non-blocking mode). With any other problem the descriptor is
// open only when something opened that is not to be read (a file too large, or a name
// swapped for something else between the look and the open).
KESTROPLATFORM_EXPORT UniqueFd open(const std::string &path, size_t limit, Problem &problem);
// What read() would find, without reading: NoProblem for a regular file of at most
// `limit` bytes that opens for reading, whose size then goes to `size` when given.
KESTROPLATFORM_EXPORT Problem check(const std::string &path, size_t limit, size_t *size = nullptr);
// Writes all `size` bytes of `data` to the open file `fd`, going on after a short or
// interrupted write; false (errno telling why) when the file takes no more.
KESTROPLATFORM_EXPORT bool writeAll(int fd, const void *data, size_t size);
// Flushes the folder of `path` to disk, so that a rename in it survives a crash of the
// machine. False (errno telling why) when the folder cannot be opened or the flush fails;
// a file system that cannot flush a folder at all counts as flushed.
KESTROPLATFORM_EXPORT bool syncFolderOf(const std::string &path);

} // namespace RegularFile
