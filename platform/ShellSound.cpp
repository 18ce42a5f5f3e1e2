/*
 * Keeps track of sound handles and logs sound calls without playing anything: files are only
 * checked with RegularFile::check. One process-wide SoundState, guarded by one mutex, maps open
 * handles to their files and collects a Record for every call, in call order. A path is checked
 * before the mutex is taken, so slow file access never blocks other callers. records() returns a
 * copy and clearRecords() empties the list.
 */
#include "ShellSound.h"

#include "RegularFile.h"
#include "TickCount.h"

#include <map>
#include <mutex>

namespace {

const LONG ErrorCannotOpen = -2;
const LONG ErrorInvalidHandle = -6;

struct SoundState
{
    std::mutex mutex;
    std::map<HANDLE, std::string> handles; // open handle -> file
    HANDLE nextHandle = 1;
    std::vector<ShellSound::Record> records;
};

SoundState &state()
{
    // Allocated once and never freed, so calls made during static destruction still find it.
    static SoundState *s = new SoundState; // outlives every static destructor
    return *s;
}

// A sound file can be opened when it is a readable, non-empty regular file within the
// bound. It is looked at once, on the file opened without waiting: a FIFO put in its place
// since the caller looked at the path does not hold the caller.
bool readableSoundFile(const std::string &path)
{
    size_t size = 0;
    return !path.empty() && RegularFile::check(path, ShellSound::MaxFileSize, &size) == RegularFile::NoProblem
        && size > 0;
}

void record(SoundState &s, ShellSound::Call call, const std::string &path, HANDLE handle, LONG result)
{
    ShellSound::Record r;
    r.call = call;
    r.path = path;
    r.handle = handle;
    r.result = result;
    r.ticks = TickCount::now();
    s.records.push_back(r);
}

} // namespace

LONG ShellSound::open(const std::string &path, HANDLE *handle)
{
    SoundState &s = state();
    // The file check runs before the lock is taken, so other calls do not wait on file access.
    const bool ok = readableSoundFile(path);
    std::lock_guard<std::mutex> lock(s.mutex);
    HANDLE h = 0;
    if (ok) {
        // Handles count up from 1 and are never reused in this process; 0 is left to mean a failed
        // open.
        h = s.nextHandle++;
        s.handles[h] = path;
    }
    // The handle pointer is optional; on failure it receives 0.
    if (handle)
        *handle = h;
    const LONG result = ok ? 0 : ErrorCannotOpen;
    record(s, Open, path, h, result);
    return result;
}

LONG ShellSound::playAsync(HANDLE handle, DWORD)
{
    SoundState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.handles.find(handle);
    // An unknown or closed handle gives ErrorInvalidHandle and is recorded with an empty path.
    const LONG result = it != s.handles.end() ? 0 : ErrorInvalidHandle;
    record(s, PlayAsync, it != s.handles.end() ? it->second : std::string(), handle, result);
    return result;
}

LONG ShellSound::playSync(const std::string &path, DWORD)
{
    SoundState &s = state();
    // A synchronous play only checks the file and gets no handle, so its record carries handle 0.
    const LONG result = readableSoundFile(path) ? 0 : ErrorCannotOpen;
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, PlaySync, path, 0, result);
    return result;
}

LONG ShellSound::close(HANDLE handle)
{
    SoundState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.handles.find(handle);
    std::string path;
    // Closing a handle a second time fails with ErrorInvalidHandle, because the first close erased
    // it.
    LONG result = ErrorInvalidHandle;
    if (it != s.handles.end()) {
        path = it->second;
        s.handles.erase(it);
        result = 0;
    }
    record(s, Close, path, handle, result);
    return result;
}

std::vector<ShellSound::Record> ShellSound::records()
{
    SoundState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.records;
}

void ShellSound::clearRecords()
{
    SoundState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.records.clear();
}

int ShellSound::openHandles()
{
    SoundState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.handles.size());
}
