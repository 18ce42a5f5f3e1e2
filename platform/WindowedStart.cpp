/*
 * Makes the accessibility bridge only while the no-bus setting is active, then waits for the font
 * thread before ending that setting.
 */
#include "WindowedStart.h"

#include <cstdlib>

void WindowedStart::applicationMade(void (*makeAccessibilityBridge)())
{
    if (noBus.active()) {
        makeAccessibilityBridge();
        fonts.wait();
        noBus.end();
    }
}

bool WindowedStart::keepOpenGLOff()
{
    if (!std::getenv("QT_XCB_GL_INTEGRATION"))
        ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    // Always true; the value exists only so that this runs as the first member initialiser.
    return true;
}
