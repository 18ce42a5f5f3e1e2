#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <string>

// Marks a running instance of a program in the device folder: the file
// "instances/<name>.lock", write-locked (an open-file-description lock) for as long as
// its holder runs. The system drops the lock with the process, so the lock of a program that died
// is free again at once. The holder also writes its window into the file once it has
// one, so that a second start can bring that window forward, and its device folder.
// Programs of other device folders use other files and never count.
//
// An application directory is guarded the same way by a lock file of its own inside it
// (appFolderLock), which no change to a device folder can drop: one engine runs on an
// application directory whatever device folder it was started with.
class KESTROPLATFORM_EXPORT InstanceLock
{
public:
    enum Result { Acquired, HeldElsewhere, Unavailable };

    // The lock of the Today screen (KestroTodayHost): one Today screen, and so one engine,
    // runs per device folder.
    static constexpr const char *TodayScreen = "KestroTodayHost";

    struct Holder
    {
        int pid = 0;     // the process that holds the lock, 0 until it has written it
        HWND window = 0; // the window it wrote, 0 when none yet
        std::string deviceFolder; // the device folder it runs on, empty when not written
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock `name` for this process. Unavailable when the device folder cannot
    // hold it (the caller decides whether to run without it).
    Result acquire(const std::string &name);
    // Takes the lock held in `file` (appFolderLock) for this process. Unavailable when the
    // file cannot be made or is no regular file.
    Result acquireFile(const std::string &file);
    // As acquireFile, but while the holder is a process of the program `program` (the
    // executable's file name: a program that holds the lock only for a moment, such as
    // the run command's update of the folder), one that has not written its record yet or
    // one whose program cannot be read (it is ending), tries again every 100 ms for up to
    // `waitMs` milliseconds.
    Result acquireFileAfter(const std::string &file, const std::string &program, int waitMs);
    void release();
    // Writes the holder's window into the lock file.
    void setWindow(HWND window);

    // The process (of this device folder) that holds the lock `name`; false when none.
    static bool holder(const std::string &name, Holder &found);
    // A holder of any lock whose name starts with `prefix`; false when none.
    static bool anyHolder(const std::string &prefix, Holder &found);
    // The process that holds the lock in `file`; false when none.
    static bool holderOfFile(const std::string &file, Holder &found);
    // The file name, without its folder, of the executable of process `pid`; empty when it
    // cannot be read.
    static std::string programOf(int pid);
    // The lock file of an application directory: ".engine.lock" in it.
    static std::string appFolderLock(const std::string &appFolder);
    // The lock name of a program: `stem`, "-" and a key made from the program's path,
    // so that copies of the program in other folders are separate instances.
    static std::string nameForProgram(const std::string &stem, const std::string &programPath);

private:
    int fd = -1;       // the open lock file while the lock is held
    std::string path;  // its path
};
