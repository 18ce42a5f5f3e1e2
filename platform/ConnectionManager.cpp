/*
 * Keeps the connections this process holds in a mutex-guarded table: establishSync adds a handle,
 * status checks it and release removes it. Whether the network can be reached is read from the
 * registry at each establish and status call. Once status sees it off, that connection stays lost.
 * mapUrl hands out the single network at index 0 only, and each establish and release is
 * journalled.
 */
#include "ConnectionManager.h"

#include "Journal.h"
#include "Registry.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct Connection
{
    bool lost = false; // the network went away while it was held; it does not come back
};

struct ConnectionState
{
    std::mutex mutex;
    std::map<HANDLE, Connection> connections;
    // Starts at 1 and only grows, so 0 never names a connection and a released handle is not
    // handed out again.
    HANDLE nextHandle = 1;
};

ConnectionState &state()
{
    // Created on first use and never freed, so a call made during static destruction still finds
    // the table.
    static ConnectionState *s = new ConnectionState; // outlives every static destructor
    return *s;
}

} // namespace

const char *const ConnectionManager::StateKey = "Software\\KestroX\\Device\\Connection";
const char *const ConnectionManager::AvailableValue = "Available";

bool ConnectionManager::Guid::operator==(const Guid &other) const
{
    return data1 == other.data1 && data2 == other.data2 && data3 == other.data3
        && std::memcmp(data4, other.data4, sizeof data4) == 0;
}

std::string ConnectionManager::Guid::toString() const
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return text;
}

const ConnectionManager::Guid &ConnectionManager::internetNetwork()
{
    static const Guid internet = {0x436EF144u, 0xB4FB, 0x4863, {0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72}};
    return internet;
}

bool ConnectionManager::available()
{
    Registry::Value value;
    // A missing value, or one that is not a dword, counts as available.
    if (!Registry::value(Registry::HKEY_LOCAL_MACHINE, StateKey, AvailableValue, value)
        || value.type != Registry::DWord)
        return true;
    return value.dword != 0;
}

LONG ConnectionManager::mapUrl(const std::string &url, Guid *network, DWORD *index)
{
    if (url.empty() || !network || !index)
        return ErrorInvalidArgument;
    // Every address is reached through the one network.
    if (*index != 0)
        return ErrorNoNetwork;
    *network = internetNetwork();
    *index = 1;
    return Ok;
}

LONG ConnectionManager::establishSync(const ConnectionInfo &info, HANDLE *connection, DWORD timeoutMs, DWORD *status)
{
    // Outputs are cleared before the checks, so every failure leaves handle 0 and a defined
    // status.
    if (connection)
        *connection = 0;
    if (status)
        *status = StatusUnknown;
    if (!connection || !status || info.size != sizeof(ConnectionInfo))
        return ErrorInvalidArgument;
    LONG result = Ok;
    // The destination is checked only when the caller marks it given; otherwise the request goes
    // to the one network.
    if ((info.params & ParamDestinationNetwork) && info.destination != internetNetwork())
        result = ErrorNoNetwork;
    else if (!available())
        result = ErrorUnavailable;
    if (result == Ok) {
        ConnectionState &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        *connection = s.nextHandle++;
        s.connections[*connection] = Connection();
    }
    *status = result == Ok ? StatusConnected : StatusDisconnected;
    // Failures are journalled too, with handle 0.
    Journal::record("connection.establish", {{"network", info.destination.toString()},
                                             {"timeout", std::to_string(timeoutMs)},
                                             {"result", std::to_string(result)},
                                             {"handle", std::to_string(*connection)}});
    return result;
}

LONG ConnectionManager::status(HANDLE connection, DWORD *status)
{
    if (!status)
        return ErrorInvalidArgument;
    // Read before the lock is taken, so the registry is never read while the table is locked.
    const bool up = available();
    ConnectionState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.connections.find(connection);
    if (it == s.connections.end())
        return ErrorInvalidHandle;
    if (!up)
        it->second.lost = true;
    *status = it->second.lost ? StatusDisconnected : StatusConnected;
    return Ok;
}

LONG ConnectionManager::release(HANDLE connection, LONG cacheSeconds)
{
    ConnectionState &s = state();
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // A handle that is unknown, or already released, erases nothing and yields
        // ErrorInvalidHandle.
        held = s.connections.erase(connection) != 0;
    }
    if (!held)
        return ErrorInvalidHandle;
    Journal::record("connection.release",
                    {{"handle", std::to_string(connection)}, {"cacheSeconds", std::to_string(cacheSeconds)}});
    return Ok;
}

int ConnectionManager::heldConnections()
{
    ConnectionState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.connections.size());
}
