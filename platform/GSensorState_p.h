#pragma once

// State shared by the sensor library stand-in and its double, one copy per process.

#include "GSensorLibrary.h"

#include <mutex>
#include <set>
#include <string>

struct GSensorState
{
    std::mutex mutex;
    bool installed = false;
    std::string missingFunction; // a function the installed library lacks
    GSensorSample sample;
    std::set<HANDLE> openSensors;
    HANDLE nextSensor = 1;
    HANDLE serviceEvent = 0; // the service's start event while it runs
};

GSensorState &gsensorState();
