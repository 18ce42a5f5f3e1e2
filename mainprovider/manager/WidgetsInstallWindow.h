#pragma once

#include "ksmainprovider_export.h"

#include <QWidget>

// The window that installs the widget packages waiting in the install folder. This
// stand-in finds nothing to install: install() answers false at once and shows nothing,
// so the main provider's start-up and its "openWidgetsInstaller" command run their whole
// course without a package reader.
class KSMAINPROVIDER_EXPORT WidgetsInstallWindow : public QWidget
{
    Q_OBJECT

public:
    // `parent` is the parent widget of the application view; the caller deletes the
    // window after install() returns.
    explicit WidgetsInstallWindow(QWidget *parent);

    // Installs the waiting packages; false when there was nothing to do (no window shown).
    bool install();
};
