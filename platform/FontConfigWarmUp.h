#pragma once

#include "kestroplatform_export.h"

#include <thread>

// Loads the system's font configuration (every configuration file and the font caches)
// on a thread of its own while the program's start goes on, so that the first text the
// program draws finds it ready instead of loading it on the GUI thread. Made first thing
// in main(); the thread is joined when the object goes.
class KESTROPLATFORM_EXPORT FontConfigWarmUp
{
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp &) = delete;
    FontConfigWarmUp &operator=(const FontConfigWarmUp &) = delete;

    // Waits until the configuration is loaded.
    void wait();

private:
    std::thread thread;
};
