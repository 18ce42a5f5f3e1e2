/*
 * Takes keys for a window on its own X connection, made in the constructor only when DISPLAY is
 * set. grab() turns a keysym into keycodes through the server's keyboard mapping, grabs each one
 * under every Caps Lock and Num Lock combination, and remembers the keycodes. takePresses() drains
 * the queued events and counts presses of those remembered keys, so it finds nothing before a
 * grab. fd() lets an event loop watch for arrivals.
 */
#include "XKeyGrab.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {

// X keysyms of a Latin letter: the lower case one, and its upper case.
std::uint32_t upperOf(std::uint32_t keysym)
{
    // 'q' gives 'Q'; anything outside a–z comes back unchanged, so it only matches itself.
    return keysym >= 'a' && keysym <= 'z' ? keysym - 'a' + 'A' : keysym;
}

} // namespace

XKeyGrab::XKeyGrab()
{
    if (!std::getenv("DISPLAY"))
        return;
    connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, which still needs disconnecting; leaving it
    // null makes every method do nothing.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        connection = nullptr;
    }
}

XKeyGrab::~XKeyGrab()
{
    if (connection)
        xcb_disconnect(connection);
}

bool XKeyGrab::grab(std::uint64_t window, std::uint32_t keysym, std::uint16_t modifiers)
{
    if (!connection || !window)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_keycode_t first = setup->min_keycode;
    // Every keycode of the server is asked for: with keycodes 8 to 255, count is 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, first, static_cast<std::uint8_t>(count)), nullptr);
    if (!mapping)
        return false;
    // The keys whose first two levels (plain and shifted) give the keysym.
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perKey = mapping->keysyms_per_keycode;
    std::vector<std::uint8_t> found;
    for (int k = 0; k < count; ++k) {
        for (int level = 0; level < std::min(perKey, 2); ++level) {
            // The mapping holds perKey keysyms per keycode, one keycode after another.
            const xcb_keysym_t sym = syms[k * perKey + level];
            if (sym != 0 && (sym == keysym || sym == upperOf(keysym))) {
                // The break keeps a key whose two levels both match from being added twice.
                found.push_back(static_cast<std::uint8_t>(first + k));
                break;
            }
        }
    }
    std::free(mapping);
    if (found.empty())
        return false;

    // Caps Lock and Num Lock change the modifiers a press carries: each way is grabbed.
    static const std::uint16_t lockStates[] = {0, Lock, NumLock, Lock | NumLock};
    bool all = true;
    for (std::uint8_t key : found) {
        for (std::uint16_t locks : lockStates) {
            const xcb_void_cookie_t cookie =
                xcb_grab_key_checked(connection, 0, static_cast<xcb_window_t>(window), modifiers | locks, key,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // The checked request waits for the server's answer, so a key another client holds
            // fails here; the other grabs are still tried and the key is still recorded.
            if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
                std::free(error);
                all = false;
            }
        }
        keycodes.push_back(key);
    }
    return all;
}

int XKeyGrab::fd() const
{
    return connection ? xcb_get_file_descriptor(connection) : -1;
}

int XKeyGrab::takePresses()
{
    if (!connection)
        return 0;
    int presses = 0;
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
        // The top bit marks events sent by another client, which are counted too.
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
            if (std::find(keycodes.begin(), keycodes.end(), press->detail) != keycodes.end())
                ++presses;
        }
        std::free(event);
    }
    return presses;
}
