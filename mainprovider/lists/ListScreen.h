#pragma once

#include "ksmainprovider_export.h"

#include <QRect>

// The screen the full-screen windows of the lists, the selector and the pickers open on.

// Whether the screen is VGA (wider than 440 pixels). Asks the application object; with
// none (the lists can be used before the engine starts, and in tests) the platform's
// screen width decides by the same rule.
KSMAINPROVIDER_EXPORT bool listsIsVGA();

// The device screen, where those windows open: over the Today screen, in the window
// system's coordinates. At (0, 0) while the engine's window was never shown, and with no
// engine (tests, the launcher).
KSMAINPROVIDER_EXPORT QRect listsScreenRect();
