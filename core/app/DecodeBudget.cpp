/*
 * Measures a decode against the calling thread's processor time, counted in nanoseconds from
 * construction.
 */
#include "DecodeBudget.h"

#include <ctime>

namespace {

qint64 threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

DecodeBudget::DecodeBudget(qint64 milliseconds) : start(threadNanoseconds()), limit(milliseconds * 1000000) {}

bool DecodeBudget::spent() const
{
    // Once over, spent() stops reading the clock.
    if (!over)
        over = usedNanoseconds() > limit;
    return over;
}

qint64 DecodeBudget::usedNanoseconds() const
{
    return threadNanoseconds() - start;
}
