#pragma once

// A FIFO where a reader expects a file. Opening a FIFO to read waits for a writer, so a
// reader that does not refuse one would hang its test for good: the trap is the writer of
// last resort. After a grace time it keeps trying to open the FIFO for writing, which only
// succeeds while somebody holds it open for reading (a reader stuck in it); it then lets
// that reader go on (it reads an empty file) and notes that it was sprung. A reader that
// refuses FIFOs holds one open for an instant at most, long before the grace time ends.

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class FifoTrap
{
public:
    explicit FifoTrap(const QString &path)
        : path(QFile::encodeName(path)), made(::mkfifo(this->path.constData(), 0600) == 0)
    {
        if (made)
            watcher = std::thread([this] { watch(); });
    }
    ~FifoTrap()
    {
        stop = true;
        if (watcher.joinable())
            watcher.join();
    }
    FifoTrap(const FifoTrap &) = delete;
    FifoTrap &operator=(const FifoTrap &) = delete;

    bool isMade() const { return made; }
    // Somebody was stuck reading the FIFO.
    bool sprung() const { return caught; }

private:
    void watch()
    {
        const auto graceEnds = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (std::chrono::steady_clock::now() < graceEnds)
                continue;
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                caught = true;
                ::close(fd);
            }
        }
    }

    const QByteArray path;
    const bool made;
    std::atomic<bool> stop{false};
    std::atomic<bool> caught{false};
    std::thread watcher;
};

// A FIFO where a writer expects a file. Opening a FIFO to write waits for a reader, so a
// writer that does not refuse one would hang its test for good: after the same grace time
// this trap opens the FIFO for reading and keeps it open, which lets a writer stuck in its
// open go on; whatever it writes is taken as the trap being sprung. A writer that refuses
// FIFOs never writes a byte into it.
class FifoWriterTrap
{
public:
    explicit FifoWriterTrap(const QString &path)
        : path(QFile::encodeName(path)), made(::mkfifo(this->path.constData(), 0600) == 0)
    {
        if (made)
            watcher = std::thread([this] { watch(); });
    }
    ~FifoWriterTrap() { finish(); }
    FifoWriterTrap(const FifoWriterTrap &) = delete;
    FifoWriterTrap &operator=(const FifoWriterTrap &) = delete;

    bool isMade() const { return made; }
    // Ends the watch, taking what a writer let go wrote last.
    void finish()
    {
        stop = true;
        if (watcher.joinable())
            watcher.join();
    }
    // Somebody wrote into the FIFO (final once finish() returned).
    bool sprung() const { return caught; }

private:
    void watch()
    {
        const auto graceEnds = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int fd = -1;
        char buffer[256];
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (std::chrono::steady_clock::now() < graceEnds)
                continue;
            if (fd < 0)
                fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0)
                caught = true;
        }
        if (fd >= 0) {
            if (::read(fd, buffer, sizeof buffer) > 0)
                caught = true;
            ::close(fd);
        }
    }

    const QByteArray path;
    const bool made;
    std::atomic<bool> stop{false};
    std::atomic<bool> caught{false};
    std::thread watcher;
};
