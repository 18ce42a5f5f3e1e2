#pragma once

#include "kestroservices_export.h"

#include <QRect>
#include <QString>

class QWidget;

// The screen the full-screen windows of the lists, the selector and the pickers open on.

// Whether the screen is VGA (wider than 440 pixels). Asks the application object; with
// none (the lists can be used before the engine starts, and in tests) the platform's
// rule decides.
KESTROSERVICES_EXPORT bool listsIsVGA();

// The device screen, where those windows open: over the Today screen, in the window
// system's coordinates. At (0, 0) while the engine's window was never shown, and with no
// engine (tests, the launcher).
KESTROSERVICES_EXPORT QRect listsScreenRect();

// Lays a full-screen list window's soft-key bar along the bottom of `window`, as tall as
// the device's menu bar, with its words half that tall (so they grow with a VGA screen's
// bar). Returns the bar's height.
KESTROSERVICES_EXPORT int listsPlaceSoftKeys(QWidget *window, QWidget *menuBar);

// Lays out a full-screen list window: the soft-key bar (when there is one) along the
// bottom, the list over the rest. Returns the height the list got.
KESTROSERVICES_EXPORT int placeListWindow(QWidget *window, QWidget *list, QWidget *menuBar);

// The application directory, ending in "/". Without an application object it is the
// directory of the running program, which is where the launcher keeps its data.
KESTROSERVICES_EXPORT QString listsAppPath();
