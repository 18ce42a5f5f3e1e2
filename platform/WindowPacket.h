#pragma once

// A message posted to a window of another process of the device: one datagram to the
// socket the owning process keeps in the device folder's "run" folder, named after its
// process id. The receiver takes a datagram of exactly this size with this magic, and only
// from a process of its own user.

#include <cstdint>

struct WindowPacket
{
    static constexpr std::uint32_t Magic = 0x4b58574d; // "KXWM"

    std::uint32_t magic;
    std::int32_t hwnd;
    std::uint32_t message;
    std::uint32_t reserved;
    std::uint64_t wParam;
    std::int64_t lParam;
};

static_assert(sizeof(WindowPacket) == 32, "the datagram of the window transport");
