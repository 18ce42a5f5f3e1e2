/*
 * Answers screen metrics from the device folder's "screen" and "logpixels" files, read afresh on
 * each call, so a size written by setScreenSize in one process shows in every other on its next
 * read. get derives each frame, menu and icon size from the width, doubling it past VgaThreshold;
 * isVga and logPixelsX go back through get.
 */
#include "SystemMetrics.h"

#include "DeviceFile_p.h"
#include "DeviceFolder.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

const int DefaultWidth = 240;
const int DefaultHeight = 320;
// Screens wider than this are "VGA" devices whose system metrics are doubled.
const int VgaThreshold = 440;

// The screen size from the device folder's "screen" file ("WxH"); the default size when
// the file is missing or does not hold two positive numbers.
void screenSize(int &width, int &height)
{
    width = DefaultWidth;
    height = DefaultHeight;
    std::string text;
    if (!RegularFile::read(DeviceFolder::file("screen"), DeviceFile::MaxLineFile, text))
        return;
    int w = 0;
    int h = 0;
    char tail = 0;
    // The %c catches trailing text: "240x320\n" gives n == 2, while "240x320px" gives 3 and the
    // defaults stay; the blanks in the format also let "240 x 320" through.
    const int n = std::sscanf(text.c_str(), " %d x %d %c", &w, &h, &tail);
    if (n == 2 && w > 0 && h > 0 && w <= 100000 && h <= 100000) {
        width = w;
        height = h;
    }
}

} // namespace

int SystemMetrics::get(SystemMetric metric)
{
    int width = 0;
    int height = 0;
    screenSize(width, height);
    // For example a 480x640 screen gives scale 2, so SM_CYMENU is 52 and the small icon 32, while
    // 240x320 keeps 26 and 16.
    const int scale = width > VgaThreshold ? 2 : 1;
    switch (metric) {
    case SM_CXSCREEN:
        return width;
    case SM_CYSCREEN:
        return height;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3 * scale;
    case SM_CYMENU:
        return 26 * scale;
    case SM_CXICON:
    case SM_CYICON:
        return 32 * scale;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16 * scale;
    }
    return 0;
}

bool SystemMetrics::isVga()
{
    return screenWidth() > VgaThreshold;
}

int SystemMetrics::logPixelsX()
{
    std::string text;
    if (RegularFile::read(DeviceFolder::file("logpixels"), DeviceFile::MaxLineFile, text)) {
        int value = 0;
        char tail = 0;
        // Same trailing-text check as screenSize; a value of 0, a negative one or one above 10000
        // falls back to the screen's default.
        if (std::sscanf(text.c_str(), " %d %c", &value, &tail) == 1 && value > 0 && value <= 10000)
            return value;
    }
    return isVga() ? 192 : 96;
}

bool SystemMetrics::setLogPixelsX(int pixelsPerInch)
{
    const std::string file = DeviceFolder::file("logpixels");
    // Removing a file that is already absent still counts as success.
    if (pixelsPerInch == 0)
        return ::unlink(file.c_str()) == 0 || errno == ENOENT;
    if (pixelsPerInch < 0)
        return false;
    return DeviceFile::writeAtomically(file, std::to_string(pixelsPerInch) + "\n");
}

bool SystemMetrics::setScreenSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    return DeviceFile::writeAtomically(DeviceFolder::file("screen"),
                                       std::to_string(width) + "x" + std::to_string(height) + "\n");
}
