#pragma once

#include "kestroplatform_export.h"

#include <cstddef>
#include <string>
#include <vector>

// A snapshot of the running processes of this user, read from /proc: the device's process
// list. Processes of other users and processes that have ended but are not reaped yet
// (zombies) are left out, so a program looking for a running instance of itself never
// waits on something that cannot end or that is not its own.
class KESTROPLATFORM_EXPORT ProcessList
{
public:
    struct Process
    {
        int pid = 0;
        int parentPid = 0;
        std::string exeFile; // the executable's file name, without its folder
    };

    // False when the list cannot be read at all.
    static bool snapshot(std::vector<Process> &processes);
    // Whether pid is a live (not zombie) process of this user.
    static bool isRunning(int pid);
    // The full path of the process's executable (/proc/<pid>/exe), at most `maxLength`
    // bytes; empty when it cannot be read (no such process, another user's, or longer).
    static std::string executablePath(int pid, std::size_t maxLength = 1024);
    // A descriptor that becomes readable once the process has ended (a pidfd; for a child
    // that is when it can be reaped), so that a loop can wait for the end instead of
    // looking from time to time. -1 when there is no such process or the system gives no
    // such descriptor. The caller closes it.
    static int exitNotice(int pid);
};
