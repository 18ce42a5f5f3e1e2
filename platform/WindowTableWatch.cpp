#include "WindowTableWatch.h"

#include "DeviceFolder.h"
#include "DeviceWindows.h"

#include <cstdint>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Changes touch the file's times; a table replaced or removed as a whole counts too.
const std::uint32_t Events = IN_ATTRIB | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;

// Watches the table file of the current device folder, made first if it is not there.
bool watchTable(int fd)
{
    DeviceWindows::isWindow(DeviceWindows::desktopWindow()); // maps, and so makes, the table
    return ::inotify_add_watch(fd, DeviceFolder::file("windows.table").c_str(), Events) >= 0;
}

} // namespace

WindowTableWatch::WindowTableWatch()
{
    watchFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watchFd >= 0 && !watchTable(watchFd)) {
        ::close(watchFd);
        watchFd = -1;
    }
}

WindowTableWatch::~WindowTableWatch()
{
    if (watchFd >= 0)
        ::close(watchFd);
}

void WindowTableWatch::acknowledge()
{
    if (watchFd < 0)
        return;
    alignas(inotify_event) char buffer[4096];
    bool lost = false;
    ssize_t n;
    while ((n = ::read(watchFd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            lost = lost || (event->mask & IN_IGNORED);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // The file went (replaced by a new table): watch the one there now.
    if (lost)
        watchTable(watchFd);
}
