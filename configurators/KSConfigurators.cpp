#include "KSConfigurators.h"

#include "IApplication.h"
#include "SimpleConfigItem.h"
#include "SimpleConfigurator.h"
#include "SimpleConfiguratorPanel.h"
#include "SimpleConfiguratorParser.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcConfigurators)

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
    if (definition)
        return buildPanel(definition, width, rowHeight);
    // Ids and attribute names are case-sensitive, and the attribute is spelled
    // differently here (UniqueID) than in the catalogue (UniqueId): the log says which
    // file and which id, and names a block whose id differs only in case.
    QString near;
    for (auto it = simpleConfigurators.constBegin(); it != simpleConfigurators.constEnd(); ++it) {
        if (it.key().compare(widgetId, Qt::CaseInsensitive) == 0)
            near = QStringLiteral(" (there is one for \"%1\": ids are case-sensitive)").arg(it.key());
    }
    IApplication *app = IApplication::instance();
    qCWarning(lcConfigurators).noquote()
        << QStringLiteral("%1 has no <Widget UniqueID=\"%2\"> block%3, so the widget %2 has no settings panel")
               .arg(app ? app->appPath() + QStringLiteral("configurators/simple.xml")
                        : QStringLiteral("configurators/simple.xml"),
                    widgetId, near);
    return nullptr;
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
