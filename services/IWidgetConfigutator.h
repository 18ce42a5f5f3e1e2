#pragma once

#include <QString>
#include <QtPlugin>

class IConfiguratorPanel;

// Interface of a configurator plug-in's root object: it makes the widgets' settings panels
// and hears when a widget it configures is installed or uninstalled. The order of these
// virtuals and the interface id never change: plug-ins are built against them.
class IWidgetConfigutator
{
public:
    virtual ~IWidgetConfigutator() = default;
    // A new settings panel for the widget, or null when the plug-in has none for it.
    virtual IConfiguratorPanel *instancePanel(QString widgetId, int width, int rowHeight) = 0;
    // The widget was uninstalled.
    virtual void uninstall(QString widgetId) = 0;
    // The widget was installed.
    virtual void installed(QString widgetId) = 0;
};

Q_DECLARE_INTERFACE(IWidgetConfigutator, "JRV.IWidgetConfigutator/1.0")
