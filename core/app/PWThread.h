#pragma once

#include <QThread>

#include <atomic>

#include "PlatformTypes.h"

class Application;

// The power thread: waits on the power-notification queue and turns every power
// transition into a PowerEvent for the application, which raises "PowerOn" or "PowerOff"
// for the scripts. It touches nothing but its queue, its stop event and postEvent.
class PWThread : public QThread
{
    Q_OBJECT
public:
    PWThread(HANDLE queue, Application *application, HANDLE stopEvent);

    bool isStopped() const { return stopped; }

protected:
    void run() override;

private:
    HANDLE messageQueue;              // the queue "PowerEventWaitQueue"
    Application *application;         // receiver of the power events
    std::atomic<bool> stopped{false}; // run() has ended
    HANDLE stopEvent;                 // the application's power stop event
};
