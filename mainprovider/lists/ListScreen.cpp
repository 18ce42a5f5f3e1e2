/*
 * Screen facts come from the application object, else from platform metrics.
 */
#include "ListScreen.h"

#include "IApplication.h"
#include "SystemMetrics.h"

bool listsIsVGA()
{
    if (IApplication *app = IApplication::instance())
        return app->isVGA();
    return SystemMetrics::screenWidth() > 440;
}

QRect listsScreenRect()
{
    const QRect screen = IApplication::deviceScreen();
    // An invalid device screen becomes the platform's full screen at (0, 0).
    return screen.isValid() ? screen : QRect(0, 0, SystemMetrics::screenWidth(), SystemMetrics::screenHeight());
}
