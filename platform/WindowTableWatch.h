#pragma once

#include "kestroplatform_export.h"

// Tells a process that the device's window table changed: a window was made, destroyed,
// moved, sized, shown, hidden, re-parented or retitled, or the foreground or focus moved,
// by this process or any other of the same device folder. fd() becomes readable after
// such a change and stays so until acknowledge(); a Qt thread watches it with a
// QSocketNotifier, acknowledges, then reads the table. A window whose owner process died
// leaves the table without a change: watch the owner (ProcessList::exitNotice) for that.
// valid() is false where the system gives no file watch; the caller then looks at the
// table from time to time.
class KESTROPLATFORM_EXPORT WindowTableWatch
{
public:
    WindowTableWatch();
    ~WindowTableWatch();
    WindowTableWatch(const WindowTableWatch &) = delete;
    WindowTableWatch &operator=(const WindowTableWatch &) = delete;

    bool valid() const { return watchFd >= 0; }
    int fd() const { return watchFd; }
    // Takes the pending notices; changes after this call make fd() readable again.
    void acknowledge();

private:
    int watchFd = -1; // an inotify descriptor watching the table file
};
