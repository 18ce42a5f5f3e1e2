#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

// The device's screen metrics. The screen size is kept in the device folder file "screen"
// ("240x320" by default), so the host process and the engine process agree on it. The
// system never takes the screen size from Qt (offscreen Qt reports 800x600, Xvfb more).
// SM_CYMENU is 26 and the dialog frame 3, both doubled on a screen wider than 440 pixels.
class KESTROPLATFORM_EXPORT SystemMetrics
{
public:
    static int get(SystemMetric metric);
    static int screenWidth() { return get(SM_CXSCREEN); }
    static int screenHeight() { return get(SM_CYSCREEN); }
    // Writes the device folder's "screen" file; every process reads the new size.
    static bool setScreenSize(int width, int height);
};
