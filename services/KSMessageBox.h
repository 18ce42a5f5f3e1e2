#pragma once

#include "kestroservices_export.h"

#include <QString>

class QWidget;

// The message box the plug-ins show their errors and notices in.
class KESTROSERVICES_EXPORT KSMessageBox
{
public:
    // Shows a modal box with the caption `title`, the text `text` and an OK button, owned
    // by no window (`parent` is not used), and returns when it is closed. Called off the
    // GUI thread it hands the box to the GUI thread and returns at once: the command
    // thread must never wait for the GUI thread, which may itself be waiting for it.
    static void information(QWidget *parent, const QString &title, const QString &text);
};
