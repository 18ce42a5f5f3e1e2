#pragma once

#include "kestrocore_export.h"

#include <QIODevice>

// An open file read as a device, in the pieces its reader asks for, up to a bound: a file
// that reads on past the bound (one that grew since it was measured, or a device file
// system's that gave a wrong size) ends there, as if cut off, and says so. The descriptor
// stays its holder's.
class KESTROCORE_EXPORT BoundedFileDevice : public QIODevice
{
public:
    BoundedFileDevice(int fd, qint64 limit);

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    // Whether the file read on past the bound.
    bool exceeded() const { return over; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    int fd;
    qint64 limit;
    qint64 taken = 0;   // bytes read from the file
    bool ended = false; // the file's end or the bound was reached
    bool over = false;
};
