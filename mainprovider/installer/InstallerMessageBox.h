#pragma once

#include "MessageBoxes.h"
#include "ksmainprovider_export.h"

#include <QString>

// Shows one of the installer's message boxes (the upgrade question, the install error) on
// the GUI thread through the platform's message-box entry. Called from the install thread
// it waits until the box is closed or answered, so packages stay strictly one after the
// other. Returns the button that closed the box.
KSMAINPROVIDER_EXPORT int installerMessageBox(const QString &title, const QString &text, MessageBoxes::Kind kind);
