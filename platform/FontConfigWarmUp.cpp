#include "FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

FontConfigWarmUp::FontConfigWarmUp()
{
    // fontconfig keeps one configuration per process and builds it on first use: Qt's
    // font database later takes the one loaded here. Two first uses at once are safe,
    // each loads and one keeps its own.
    try {
        thread = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
        // No thread: Qt loads the configuration itself when it first needs it.
    }
}

FontConfigWarmUp::~FontConfigWarmUp()
{
    wait();
}

void FontConfigWarmUp::wait()
{
    if (thread.joinable())
        thread.join();
}
