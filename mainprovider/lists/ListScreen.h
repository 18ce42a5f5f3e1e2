#pragma once

#include "ksmainprovider_export.h"

#include <QRect>

class QWidget;

// The screen the full-screen windows of the lists, the selector and the pickers open on.

// Whether the screen is VGA (wider than 440 pixels). Asks the application object; with
// none (the lists can be used before the engine starts, and in tests) the platform's
// rule decides.
KSMAINPROVIDER_EXPORT bool listsIsVGA();

// The device screen, where those windows open: over the Today screen, in the window
// system's coordinates. At (0, 0) while the engine's window was never shown, and with no
// engine (tests, the launcher).
KSMAINPROVIDER_EXPORT QRect listsScreenRect();

// Lays a full-screen list window's soft-key bar along the bottom of `window`, as tall as
// the device's menu bar, with its words half that tall (so they grow with a VGA screen's
// bar). Returns the bar's height.
KSMAINPROVIDER_EXPORT int listsPlaceSoftKeys(QWidget *window, QWidget *menuBar);
