#pragma once

#include <cerrno>

#include <unistd.h>

// An open POSIX descriptor and the duty to close it: closed when the holder goes, or when
// it is given another. Moves, never copies. Closing keeps errno as it was, so a failure
// read after the holder went still tells why.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Gives the descriptor up without closing it.
    int release()
    {
        const int released = fd;
        fd = -1;
        return released;
    }
    // Closes the descriptor held, if any, and holds `next` instead.
    void reset(int next = -1)
    {
        if (fd >= 0 && fd != next) {
            const int error = errno;
            ::close(fd);
            errno = error;
        }
        fd = next;
    }

private:
    int fd = -1; // -1: none
};
