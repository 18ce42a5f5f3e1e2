#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <cstdint>
#include <string>

// The data-connection service: before a program uses the network it maps the address to
// the network that reaches it, establishes a connection there and holds the connection's
// handle, queries the connection's status before reusing it and releases it when done.
// This device has one network (`internetNetwork()`, for every address). Whether it can be
// reached is a registry value a person can change: "Available" (dword) under
// HKEY_LOCAL_MACHINE\Software\KestroX\Device\Connection, absent meaning 1. While it is 0,
// establishing fails at once and a held connection reports itself disconnected (and stays
// so). Every establish and release is journalled. Thread-safe.
class KESTROPLATFORM_EXPORT ConnectionManager
{
public:
    struct Guid
    {
        std::uint32_t data1 = 0;
        std::uint16_t data2 = 0;
        std::uint16_t data3 = 0;
        std::uint8_t data4[8] = {};

        bool operator==(const Guid &other) const;
        bool operator!=(const Guid &other) const { return !(*this == other); }
        // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", upper-case hex.
        std::string toString() const;
    };

    // What a connection is asked for: the fields a caller fills; `size` must stay as made.
    struct ConnectionInfo
    {
        DWORD size = sizeof(ConnectionInfo);
        DWORD params = 0;   // ParamDestinationNetwork: `destination` is given
        DWORD flags = 0;    // FlagProxyHttp, ...
        DWORD priority = 0; // PriorityUserInteractive, ...
        bool exclusive = false;
        bool disabled = false;
        Guid destination;
    };

    enum : DWORD { ParamDestinationNetwork = 0x1 };
    enum : DWORD { FlagProxyHttp = 0x1 };
    enum : DWORD { PriorityUserInteractive = 0x8000 };
    enum Status : DWORD { StatusUnknown = 0x00, StatusConnected = 0x10, StatusDisconnected = 0x20 };
    enum Result : LONG {
        Ok = 0,
        ErrorInvalidArgument = -1,
        ErrorNoNetwork = -2,     // no network at that mapping index, or an unknown destination
        ErrorUnavailable = -3,   // the network cannot be reached ("Available" is 0)
        ErrorInvalidHandle = -4
    };

    // Registry key of the connection's state and its value name.
    static const char *const StateKey;
    static const char *const AvailableValue;

    // The one network of this device.
    static const Guid &internetNetwork();

    // The destination network of an address: the network at `*index` of the networks that
    // reach it (start at 0), with `*index` advanced to the next one. ErrorNoNetwork when
    // there is none at that index, ErrorInvalidArgument for an empty address.
    static LONG mapUrl(const std::string &url, Guid *network, DWORD *index);
    // Establishes a connection and returns when it is up or has failed; the time-out is
    // how long the caller is prepared to wait (this device never takes longer than an
    // instant). On success the new handle in `*connection` and StatusConnected in
    // `*status`; on failure 0 and the reason's status.
    static LONG establishSync(const ConnectionInfo &info, HANDLE *connection, DWORD timeoutMs, DWORD *status);
    // The status of a held connection: StatusConnected while the network can be reached.
    static LONG status(HANDLE connection, DWORD *status);
    // Releases a held connection; the cache time (seconds, 0: none) is what the caller
    // allows the service to keep the link up for a later request, recorded in the journal.
    static LONG release(HANDLE connection, LONG cacheSeconds);

    // Whether "Available" allows connections now.
    static bool available();
    // Connections held in this process and not yet released.
    static int heldConnections();
};
