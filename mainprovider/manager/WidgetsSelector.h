#pragma once

#include "ksmainprovider_export.h"

#include <QWidget>

class KSMainProvider;

// The modal window in which the user enables, disables, configures and removes widgets.
// This stand-in shows nothing: show() returns at once, so "openWidgetsSelector" goes
// straight on to re-read the application settings as it does when the user closes the
// window.
class KSMAINPROVIDER_EXPORT WidgetsSelector : public QWidget
{
    Q_OBJECT

public:
    // `parent` is the parent widget of the application view.
    explicit WidgetsSelector(QWidget *parent);

    // Runs the selector for the provider's catalogue and returns when it is closed.
    void show(KSMainProvider *provider);
};
