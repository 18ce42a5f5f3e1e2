#pragma once

#include "kestroplatform_export.h"

#include <cstdint>
#include <vector>

struct xcb_connection_t;

// Takes a key for a window on the X server of the DISPLAY: pressed while the keyboard's
// focus is in that window (or the window itself), the key comes here, whichever window
// under the pointer would have had it, a window of another process sitting inside it too.
// The presses are read on a connection of this object's own, whose descriptor an event
// loop watches.
class KESTROPLATFORM_EXPORT XKeyGrab
{
public:
    // Modifier masks of the X protocol.
    enum Modifier : std::uint16_t { Shift = 1, Lock = 2, Control = 4, NumLock = 16 };

    XKeyGrab();
    ~XKeyGrab();
    XKeyGrab(const XKeyGrab &) = delete;
    XKeyGrab &operator=(const XKeyGrab &) = delete;

    // Grabs the keys that give `keysym` (either case of a letter), held with exactly
    // `modifiers`, whether Caps Lock and Num Lock are on or not. False when there is no X
    // server, no key gives the keysym, or another client holds the key already.
    bool grab(std::uint64_t window, std::uint32_t keysym, std::uint16_t modifiers);
    // Readable when something arrived for takePresses(); -1 without a connection.
    int fd() const;
    // Reads what arrived: the number of presses of a grabbed key.
    int takePresses();

private:
    xcb_connection_t *connection = nullptr; // our own; null when none could be made
    std::vector<std::uint8_t> keycodes;     // the keys grabbed
};
