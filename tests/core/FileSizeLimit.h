#pragma once

// A full disk for this process alone: while it lives, no regular file grows past `bytes`
// (a write beyond fails with EFBIG instead of raising the signal that would end the
// process), also for the superuser, for whom folders without write permission are no bar.

#include <csignal>

#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit now = before;
        now.rlim_cur = bytes;
        set = ::setrlimit(RLIMIT_FSIZE, &now) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return set; }

private:
    rlimit before{};
    void (*previousHandler)(int) = SIG_DFL;
    bool set = false;
};
