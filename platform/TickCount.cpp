/*
 * Derives the tick count from CLOCK_MONOTONIC in milliseconds, truncated to 32 bits, plus one
 * offset that every thread shares through an atomic.
 */
#include "TickCount.h"

#include <atomic>

#include <time.h>

namespace {
std::atomic<DWORD> tickOffset{0};
}

DWORD TickCount::now()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // Unsigned 32-bit arithmetic wraps exactly like the device's counter.
    return static_cast<DWORD>(ms) + tickOffset.load();
}

void TickCount::setOffset(DWORD offset)
{
    tickOffset.store(offset);
}
