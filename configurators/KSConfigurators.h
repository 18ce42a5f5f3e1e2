#pragma once

#include "IWidgetConfigutator.h"

#include <QHash>
#include <QObject>
#include <QString>

struct SimpleConfigurator;
class SimpleConfiguratorPanel;

// The built-in configurator plug-in: it reads the configurator definitions
// "configurators/simple.xml" once and makes, for every widget it finds there, a settings
// panel of boolean, text, number, list and file rows. The id "main" is the application's
// own settings.
class KSConfigurators : public QObject, public IWidgetConfigutator
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "JRV.IWidgetConfigutator/1.0")
    Q_INTERFACES(IWidgetConfigutator)

public:
    // Reads the definitions when the table is empty.
    KSConfigurators();
    ~KSConfigurators() override;

    // A new panel for a widget of the table; null for any other.
    IConfiguratorPanel *instancePanel(QString widgetId, int width, int rowHeight) override;
    void uninstall(QString widgetId) override;
    void installed(QString widgetId) override;

    // The panel of a definition, `width` wide; the caller takes it over.
    SimpleConfiguratorPanel *buildPanel(SimpleConfigurator *definition, int width, int rowHeight);

    // The widgets' definitions by unique id, read once while the plug-in is loaded.
    static QHash<QString, SimpleConfigurator *> simpleConfigurators;
};
