#pragma once

// Counts the opens of the files in one folder while it lives (the system tells of each
// open through inotify), by file name: how often a picture was read from its file.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

class FileOpens
{
public:
    explicit FileOpens(const QString &folder) : descriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (descriptor >= 0)
            watched = inotify_add_watch(descriptor, QFile::encodeName(folder).constData(), IN_OPEN) >= 0;
    }
    ~FileOpens()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;

    bool isWatching() const { return watched; }

    // The opens of the file `name` in the folder so far.
    int of(const QString &name)
    {
        take();
        return counts.value(name);
    }
    // The opens of every file so far.
    int all()
    {
        take();
        int sum = 0;
        for (const int count : qAsConst(counts))
            sum += count;
        return sum;
    }

private:
    // Reads the events the system has queued.
    void take()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0)
                    ++counts[QFile::decodeName(QByteArray(event->name))];
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }

    int descriptor;
    bool watched = false;
    QHash<QString, int> counts;
};
