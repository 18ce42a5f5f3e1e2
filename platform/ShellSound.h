#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <cstddef>
#include <string>
#include <vector>

// The shell's sound calls: open a sound file into a handle, play an open handle without
// waiting, play a file by its path and wait for its end, close a handle. This machine plays
// nothing; every call is recorded with the tick count, so that tests (and a person reading
// the record) can see what would have sounded. Opening fails with a negative result when
// the file is no regular file, cannot be read, is empty or is larger than MaxFileSize.
// Thread-safe.
class KESTROPLATFORM_EXPORT ShellSound
{
public:
    enum Call { Open, PlayAsync, PlaySync, Close };

    // The largest sound file opened: a minute and a half of uncompressed CD sound, far
    // beyond a click or an alert.
    static constexpr size_t MaxFileSize = 16 * 1024 * 1024;

    struct Record
    {
        Call call = Open;
        std::string path; // the file (Open, PlaySync) or the file the handle was opened on
        HANDLE handle = 0; // the handle (PlayAsync, Close; Open on success)
        LONG result = 0;  // what the call returned
        DWORD ticks = 0;  // TickCount::now() at the call
    };

    // 0 and a new handle in `handle` on success; a negative error (and 0 in `handle`)
    // when the file cannot be opened.
    static LONG open(const std::string &path, HANDLE *handle);
    // Starts playing an open handle and returns at once; negative for an unknown handle.
    static LONG playAsync(HANDLE handle, DWORD flags);
    // Plays a file and returns when it has finished; negative when it cannot be opened.
    static LONG playSync(const std::string &path, DWORD flags);
    // Closes a handle (stopping its playback); negative for an unknown handle.
    static LONG close(HANDLE handle);

    // What was called in this process, oldest first.
    static std::vector<Record> records();
    static void clearRecords();
    // Handles opened and not yet closed.
    static int openHandles();
};
