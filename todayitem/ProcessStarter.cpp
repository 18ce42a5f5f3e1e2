#include "ProcessStarter.h"

#include <cerrno>
#include <chrono>
#include <csignal>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

ProcessStarter::~ProcessStarter()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (reaper.joinable())
        reaper.join();
}

int ProcessStarter::start(const std::string &program, const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    // The child starts with no signal blocked and the usual actions for the signals a
    // GUI process commonly catches or ignores.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return -1;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        return -1;
    }

    {
        std::lock_guard<std::mutex> lock(mutex);
        children.insert(pid);
        if (!reaper.joinable())
            reaper = std::thread(&ProcessStarter::reapLoop, this);
    }
    wake.notify_all();
    return pid;
}

void ProcessStarter::reapEnded()
{
    for (auto it = children.begin(); it != children.end();) {
        int status = 0;
        const pid_t r = ::waitpid(*it, &status, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD))
            it = children.erase(it);
        else
            ++it;
    }
}

void ProcessStarter::reapLoop()
{
    // Polls instead of blocking in waitpid(), so that the object can always stop the
    // thread (the library may be unloaded while a launcher still runs).
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        reapEnded();
        if (children.empty())
            wake.wait(lock, [this] { return stopping || !children.empty(); });
        else
            wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping; });
    }
    reapEnded();
}
