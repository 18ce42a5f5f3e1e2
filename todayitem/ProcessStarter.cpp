#include "ProcessStarter.h"

#include "ProcessList.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>

#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const auto PollInterval = std::chrono::milliseconds(50); // where a child has no exit notice

} // namespace

ProcessStarter::~ProcessStarter()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wakeReaper();
    if (reaper.joinable())
        reaper.join();
    for (const auto &child : children) {
        if (child.second >= 0)
            ::close(child.second);
    }
    if (wakeFd >= 0)
        ::close(wakeFd);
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
        // The child is not reaped before the reaper sees it, so its id cannot have been
        // reused: the notice is the child's even when it has ended already.
        children[pid] = ProcessList::exitNotice(pid);
        if (wakeFd < 0)
            wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!reaper.joinable())
            reaper = std::thread(&ProcessStarter::reapLoop, this);
    }
    wakeReaper();
    return pid;
}

void ProcessStarter::wakeReaper()
{
    wake.notify_all();
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        const ssize_t n = ::write(wakeFd, &one, sizeof one);
        (void)n;
    }
}

void ProcessStarter::reapEnded()
{
    for (auto it = children.begin(); it != children.end();) {
        int status = 0;
        const pid_t r = ::waitpid(it->first, &status, WNOHANG);
        if (r == it->first || (r < 0 && errno == ECHILD)) {
            if (it->second >= 0)
                ::close(it->second);
            it = children.erase(it);
        } else {
            ++it;
        }
    }
}

void ProcessStarter::reapLoop()
{
    // Never blocks in waitpid(), so that the object can always stop the thread (the
    // library may be unloaded while a launcher still runs): it waits for the children's
    // exit notices and the wake-up descriptor together.
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        reapEnded();
        if (children.empty()) {
            wake.wait(lock, [this] { return stopping || !children.empty(); });
            continue;
        }
        std::vector<pollfd> fds;
        fds.push_back(pollfd{wakeFd, POLLIN, 0});
        bool noticed = wakeFd >= 0;
        for (const auto &child : children) {
            noticed = noticed && child.second >= 0;
            fds.push_back(pollfd{child.second, POLLIN, 0});
        }
        if (!noticed) {
            wake.wait_for(lock, PollInterval, [this] { return stopping; });
            continue;
        }
        lock.unlock();
        while (::poll(fds.data(), fds.size(), -1) < 0 && errno == EINTR) {
        }
        std::uint64_t count = 0;
        const ssize_t n = ::read(wakeFd, &count, sizeof count);
        (void)n;
        lock.lock();
    }
    reapEnded();
}
