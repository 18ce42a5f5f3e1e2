#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Starts programs directly, from an argument array with no shell in between, and reaps
// each one when it ends, so that an ended launcher never lingers as a zombie of the Today
// screen's process. A reaping thread runs from the first start until the object goes; it
// sleeps until a child ends (each child's exit notice), looking every 50 ms only where the
// system gives no such notice.
class ProcessStarter
{
public:
    ProcessStarter() = default;
    ~ProcessStarter();
    ProcessStarter(const ProcessStarter &) = delete;
    ProcessStarter &operator=(const ProcessStarter &) = delete;

    // Runs `program` (a path, never looked up in PATH) with `arguments` after its own
    // name; the new process's id, or -1 when it could not be started.
    int start(const std::string &program, const std::vector<std::string> &arguments);

private:
    void reapLoop();
    void reapEnded();
    void wakeReaper();

    std::mutex mutex;
    std::condition_variable wake;
    std::map<int, int> children; // started and not reaped yet: pid, its exit notice (-1: none)
    bool stopping = false;       // the object is going: the thread ends
    int wakeFd = -1;             // an eventfd that wakes the reaper for a new child or the end
    std::thread reaper;
};
