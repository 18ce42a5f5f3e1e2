#include "BoundedFileDevice.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

BoundedFileDevice::BoundedFileDevice(int fd, qint64 limit) : fd(fd), limit(limit)
{
    // Unbuffered: the reader asks for pieces of its own size, and nothing is read ahead.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool BoundedFileDevice::atEnd() const
{
    return ended && QIODevice::atEnd();
}

qint64 BoundedFileDevice::readData(char *data, qint64 maxSize)
{
    if (ended)
        return over ? -1 : 0;
    // One byte beyond the bound tells a file that reads on from one that fits.
    const qint64 room = qMin(maxSize, limit + 1 - taken);
    for (;;) {
        const ssize_t n = ::read(fd, data, size_t(room));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            ended = true;
            over = false;
            return -1;
        }
        taken += n;
        if (taken > limit) {
            ended = over = true;
            setErrorString(QStringLiteral("the file is larger than %1 bytes").arg(limit));
            return -1;
        }
        if (n == 0)
            ended = true;
        return n;
    }
}

qint64 BoundedFileDevice::writeData(const char *, qint64)
{
    return -1;
}
