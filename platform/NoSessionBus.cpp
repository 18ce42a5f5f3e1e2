/*
 * Decides from the environment and the filesystem whether a session bus can be reached, and if it
 * cannot, sets the bus address variable to a failing one until end() or destruction.
 */
#include "NoSessionBus.h"

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const AddressVariable = "DBUS_SESSION_BUS_ADDRESS";
// An address of no transport: libdbus refuses it while parsing, with no child and no I/O.
const char *const FailingAddress = "disabled:";

bool onPath(const char *program)
{
    // The search libdbus's autolaunch makes (execvp), with its default path.
    const char *path = std::getenv("PATH");
    // With PATH unset the default is used. An empty element means the current folder, so
    // "/usr/bin::/bin" checks /usr/bin, . and /bin.
    const std::string folders = path ? path : "/bin:/usr/bin";
    std::string::size_type from = 0;
    for (;;) {
        const std::string::size_type colon = folders.find(':', from);
        std::string folder = folders.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (folder.empty())
            folder = ".";
        if (::access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (colon == std::string::npos)
            return false;
        from = colon + 1;
    }
}

} // namespace

bool NoSessionBus::unreachable()
{
    // Any address already set, even one that would fail, counts as reachable.
    if (std::getenv(AddressVariable))
        return false;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0)
        return false;
    return !onPath("dbus-launch");
}

NoSessionBus::NoSessionBus()
{
    if (unreachable())
        standing = ::setenv(AddressVariable, FailingAddress, 1) == 0;
}

NoSessionBus::~NoSessionBus()
{
    end();
}

void NoSessionBus::end()
{
    if (standing)
        ::unsetenv(AddressVariable);
    standing = false;
}
