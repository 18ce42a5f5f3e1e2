#pragma once

#include <QByteArray>
#include <QFile>

// Figures of this process's memory from /proc/self/status, in KiB (-1 when not there).
inline long processStatusKiB(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The process's peak resident memory so far.
inline long peakKiB()
{
    return processStatusKiB("VmHWM:");
}
