#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Starts programs directly, from an argument array with no shell in between, and reaps
// each one when it ends, so that an ended launcher never lingers as a zombie of the Today
// screen's process. A reaping thread runs from the first start until the object goes.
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

    std::mutex mutex;
    std::condition_variable wake;
    std::set<int> children; // started and not reaped yet
    bool stopping = false;  // the object is going: the thread ends
    std::thread reaper;
};
