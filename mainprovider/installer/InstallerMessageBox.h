#pragma once

#include "MessageBoxes.h"
#include "ksmainprovider_export.h"

#include <QString>

// Shows one of the installer's message boxes (the upgrade question, the install error) on
// the GUI thread through the platform's message-box entry. Called from the install thread
// it hands the box to the GUI thread and waits until the box is closed or answered, so
// packages stay strictly one after the other. Returns the button that closed the box.
KSMAINPROVIDER_EXPORT int installerMessageBox(const QString &title, const QString &text, MessageBoxes::Kind kind);

// Called from the install thread between two packages: waits until the GUI thread has
// handled what was handed to it so far. False when the boxes are cancelled (the install
// window's loop has ended), in which case the thread goes on with no further package.
KSMAINPROVIDER_EXPORT bool installerWaitForGui();

// While cancelled, a box handed over from another thread is answered at once as if it
// had been closed (No for a question, OK otherwise), and one already waiting is released
// with that answer. The install window cancels when its event loop ends before its thread
// (the application quits), so the GUI thread can wait for the install thread without the
// two waiting on each other.
KSMAINPROVIDER_EXPORT void setInstallerBoxesCancelled(bool cancelled);
