#pragma once

#include <QtGlobal>

// The processor time one picture's decode may take, counted on the thread that decodes it
// (its own processor time, not the clock on the wall: a machine busy with other work slows
// a decode down without spending its budget). The decoders ask it at each read of the
// picture's bytes and at each row or pass they make; once it is spent it stays spent, and
// the decode stops there.
class DecodeBudget
{
public:
    // Starts counting now, on the calling thread.
    explicit DecodeBudget(qint64 milliseconds);

    // Whether the calling thread used more than the budget since the start.
    bool spent() const;
    // The processor time the calling thread used since the start, in nanoseconds.
    qint64 usedNanoseconds() const;

private:
    qint64 start;
    qint64 limit;
    mutable bool over = false;
};
