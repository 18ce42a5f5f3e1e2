#pragma once

// A path that is a regular file one instant and a FIFO the next: a thread exchanges the two
// in one step (renameat2 with RENAME_EXCHANGE) over and over while the test reads the
// path. A reader that looks at the path twice, checking that it is a regular file and then
// opening it, sooner or later opens the FIFO after the check and waits in open() for a
// writer for ever. The thread is the writer of last resort: once the test made no progress
// for a grace time, it opens the FIFO for writing, which only succeeds while somebody holds
// it open for reading (a reader stuck in it), lets that reader go on (it reads an empty
// file) and notes that it was sprung. A reader that opens the path once, without waiting,
// and checks what it opened holds the FIFO for an instant at most.

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class SwapRace
{
public:
    // `path` holds `contents` and its twin beside it a FIFO before the race starts.
    SwapRace(const QString &path, const QByteArray &contents)
        : path(QFile::encodeName(path)), twin(this->path + ".race")
    {
        QFile file(path);
        made = file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
        file.close();
        made = made && ::mkfifo(twin.constData(), 0600) == 0;
    }
    ~SwapRace() { stopRace(); }
    SwapRace(const SwapRace &) = delete;
    SwapRace &operator=(const SwapRace &) = delete;

    bool isMade() const { return made; }

    // Calls `read` `calls` times while the path changes under it; true when no call was
    // caught waiting in the FIFO.
    template<typename Read>
    bool run(int calls, Read read)
    {
        if (!made)
            return false;
        stop = false;
        racer = std::thread([this] { race(); });
        for (int i = 0; i < calls && !caught; ++i) {
            read();
            ++progress;
        }
        stopRace();
        return !caught;
    }

private:
    void race()
    {
        bool fifoAtPath = false;
        int seen = progress;
        auto lastProgress = std::chrono::steady_clock::now();
        while (!stop) {
            if (::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, twin.constData(), RENAME_EXCHANGE) == 0)
                fifoAtPath = !fifoAtPath;
            const auto now = std::chrono::steady_clock::now();
            if (progress != seen) {
                seen = progress;
                lastProgress = now;
            } else if (now - lastProgress > std::chrono::seconds(2)) {
                const int fd = ::open((fifoAtPath ? path : twin).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    caught = true;
                    ::close(fd);
                }
            }
        }
    }
    void stopRace()
    {
        stop = true;
        if (racer.joinable())
            racer.join();
    }

    const QByteArray path;
    const QByteArray twin;
    bool made = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> caught{false};
    std::atomic<int> progress{0};
    std::thread racer;
};
