#pragma once

#include "FontConfigWarmUp.h"
#include "NoSessionBus.h"
#include "RuntimeFolder.h"
#include "kestroplatform_export.h"

// The start of a program that shows windows on X11 (the Today host and the launcher),
// made the quick way. Made first thing in main(), before the QApplication:
// - Qt's X11 platform is kept from setting up OpenGL (GLX, and Mesa's software renderer
//   where there is no GPU), which these programs never draw with and which would take a
//   large part of the start; a person who wants it can still ask for an integration by
//   the same variable, and child processes inherit the setting;
// - where no session gave a runtime folder, a private one is given (RuntimeFolder), so Qt
//   does not warn at the start; child processes inherit it;
// - where no session bus can be reached, the accessibility bridge finds none at once;
// - the font configuration loads on a thread of its own, for the first paint's text.
// The environment is settled before the font thread starts.
class KESTROPLATFORM_EXPORT WindowedStart
{
public:
    WindowedStart() = default;
    WindowedStart(const WindowedStart &) = delete;
    WindowedStart &operator=(const WindowedStart &) = delete;

    // Called once the QApplication is made, with what makes Qt's accessibility bridge
    // (the caller's `[] { QAccessible::isActive(); }`): the bridge is made now, finding no
    // bus at once, and the environment is put back once nothing else reads it.
    void applicationMade(void (*makeAccessibilityBridge)());

private:
    // Sets QT_XCB_GL_INTEGRATION to "none" unless it is set.
    static bool keepOpenGLOff();

    // In this order: the environment first, then the thread that reads it.
    bool openGLOff = keepOpenGLOff();
    bool runtimeFolder = RuntimeFolder::settle();
    NoSessionBus noBus;
    FontConfigWarmUp fonts;
};
