#pragma once

// The processor time the test process has used since the clock was made (or restarted), in
// milliseconds, as QElapsedTimer gives wall time. A test that checks that some work ends
// soon, where a reader once hung or walked a whole sparse file, bounds the work with it: a
// busy machine stretches the wall time of the same work many times over, but not the
// processor time it takes. The threads of the process all count, so work handed to a
// worker thread is counted too; time spent waiting (a sleep, a FIFO) is not.

#include <QtGlobal>

#include <ctime>

class ProcessorClock
{
public:
    ProcessorClock() { restart(); }

    void restart() { started = now(); }
    qint64 elapsed() const { return now() - started; }

private:
    static qint64 now()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }

    qint64 started = 0;
};
