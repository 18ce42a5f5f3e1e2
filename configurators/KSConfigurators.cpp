#include "KSConfigurators.h"

#include "IApplication.h"
#include "SimpleConfigItem.h"
#include "SimpleConfigurator.h"
#include "SimpleConfiguratorPanel.h"
#include "SimpleConfiguratorParser.h"

QHash<QString, SimpleConfigurator *> KSConfigurators::simpleConfigurators;

namespace {

// The table lives as long as the plug-in's library: it is freed when the library is
// unloaded, and read again by the next load.
struct TableRelease
{
    ~TableRelease()
    {
        SimpleConfiguratorParser::release(&KSConfigurators::simpleConfigurators);
    }
} tableRelease;

} // namespace

KSConfigurators::KSConfigurators()
{
    IApplication *app = IApplication::instance();
    if (simpleConfigurators.isEmpty() && app)
        SimpleConfiguratorParser::read(app->appPath() + QStringLiteral("configurators/simple.xml"),
                                       &simpleConfigurators);
}

KSConfigurators::~KSConfigurators() = default;

IConfiguratorPanel *KSConfigurators::instancePanel(QString widgetId, int width, int rowHeight)
{
    SimpleConfigurator *definition = simpleConfigurators.value(widgetId);
    return definition ? buildPanel(definition, width, rowHeight) : nullptr;
}

void KSConfigurators::uninstall(QString) {}

void KSConfigurators::installed(QString) {}

SimpleConfiguratorPanel *KSConfigurators::buildPanel(SimpleConfigurator *definition, int width, int rowHeight)
{
    auto *panel = new SimpleConfiguratorPanel(rowHeight);
    panel->setWidth(static_cast<float>(width));
    for (SimpleConfigItem *entry : qAsConst(definition->items))
        panel->addItem(entry);
    return panel;
}
