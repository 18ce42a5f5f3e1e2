#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

// The device's screen metrics. The screen size is kept in the device folder file "screen"
// ("240x320" by default), so the host process and the engine process agree on it. The
// system never takes the screen size from Qt (offscreen Qt reports 800x600, Xvfb more).
// SM_CYMENU is 26, the dialog frame 3, the large icon 32 and the small icon 16 pixels
// square, all doubled on a screen wider than 440 pixels (a "VGA" screen).
class KESTROPLATFORM_EXPORT SystemMetrics
{
public:
    static int get(SystemMetric metric);
    static int screenWidth() { return get(SM_CXSCREEN); }
    static int screenHeight() { return get(SM_CYSCREEN); }
    // Whether the screen is a "VGA" screen: wider than 440 pixels.
    static bool isVga();
    // Writes the device folder's "screen" file; every process reads the new size.
    static bool setScreenSize(int width, int height);

    // The screen's logical pixels per inch across (the device context's LOGPIXELSX): the
    // number in the device folder file "logpixels" when it holds one, else 96, or 192 on
    // a VGA screen.
    static int logPixelsX();
    // Writes "logpixels"; 0 removes it, so the screen's default applies again.
    static bool setLogPixelsX(int pixelsPerInch);
};
