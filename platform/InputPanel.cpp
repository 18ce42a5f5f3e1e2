#include "InputPanel.h"

#include "DeviceFile_p.h"
#include "DeviceFolder.h"
#include "SystemMetrics.h"

#include <cstdio>
#include <string>

namespace {

// The panel of a device that never stored one: off, below the visible desktop, which
// lies between the title bar and the menu bar.
void defaults(SIPINFO &info)
{
    const int width = SystemMetrics::get(SM_CXSCREEN);
    const int height = SystemMetrics::get(SM_CYSCREEN);
    const int bar = SystemMetrics::get(SM_CYMENU);
    const int panelHeight = 80 * (SystemMetrics::isVga() ? 2 : 1);
    info.fdwFlags = SIPF_OFF;
    info.rcVisibleDesktop = RECT{0, bar, width, height - bar};
    info.rcSipRect = RECT{0, height - bar - panelHeight, width, height - bar};
}

} // namespace

// The file holds one line: the flags and the two rectangles (left top right bottom).
bool InputPanel::getInfo(SIPINFO &info)
{
    std::string text;
    RECT visible;
    RECT sip;
    unsigned long flags = 0;
    if (RegularFile::read(DeviceFolder::file("sip"), DeviceFile::MaxLineFile, text)
        && std::sscanf(text.c_str(), "%lu %d %d %d %d %d %d %d %d", &flags, &visible.left, &visible.top, &visible.right,
                       &visible.bottom, &sip.left, &sip.top, &sip.right, &sip.bottom)
               == 9) {
        info.fdwFlags = static_cast<DWORD>(flags);
        info.rcVisibleDesktop = visible;
        info.rcSipRect = sip;
        return true;
    }
    defaults(info);
    return true;
}

bool InputPanel::setInfo(const SIPINFO &info)
{
    char line[256];
    const RECT &v = info.rcVisibleDesktop;
    const RECT &s = info.rcSipRect;
    std::snprintf(line, sizeof line, "%lu %d %d %d %d %d %d %d %d\n", static_cast<unsigned long>(info.fdwFlags), v.left,
                  v.top, v.right, v.bottom, s.left, s.top, s.right, s.bottom);
    return DeviceFile::writeAtomically(DeviceFolder::file("sip"), line);
}
