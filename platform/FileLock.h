#pragma once

#include "kestroplatform_export.h"

#include <string>

#include <sys/types.h>

// A lock (flock) on an open file or folder that another process may hold, taken within a
// bound: a holder that was stopped (a person's Ctrl+Z, a debugger) or is stuck never keeps
// the taker waiting for ever. A taker that gives up can say who holds the lock.
class KESTROPLATFORM_EXPORT FileLock
{
public:
    // Takes an exclusive lock on `fd`, trying again for `milliseconds` while another holds
    // it; true once taken, and where the file system has no such locks. False when it is
    // still held then (errno EWOULDBLOCK) or cannot be taken.
    static bool take(int fd, int milliseconds);

    // Who holds a lock on the file open at `fd`, in words for a message, as the system's
    // list of locks tells: "process 1234 (kestrox, stopped)"; "another process" when the
    // list names none (it is not readable, or the holder has let go meanwhile).
    static std::string holderOf(int fd);
    // The process `pid` in the same words: its number, its name and, when it cannot go on
    // by itself, why ("stopped", "stopped by a debugger"), or "which has ended".
    static std::string describeProcess(pid_t pid);
};
