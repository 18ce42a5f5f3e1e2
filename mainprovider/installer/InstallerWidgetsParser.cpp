/*
 * Builds one installed-widget record per Widget element and hands the collected hash out through
 * takeWidgets. Each unique id is passed to ids with the reader's position, so only an id's first
 * entry is inserted. The position comes from the locator that the reader hands to
 * setDocumentLocator.
 */
#include "InstallerWidgetsParser.h"

#include "Installer.h"

#include <utility>

void InstallerWidgetsParser::setDocumentLocator(QXmlLocator *documentLocator)
{
    locator = documentLocator;
}

bool InstallerWidgetsParser::startElement(const QString &, const QString &, const QString &qName,
                                          const QXmlAttributes &atts)
{
    if (qName != QLatin1String("Widget"))
        return true;
    InstalledWidgetRecord record;
    // Widget and Icon values are appended to the installer's application path as they stand, with
    // no separator added; the other known attributes are copied unchanged and unknown ones are
    // ignored.
    const QString app = installerAppPath();
    for (int i = 0; i < atts.count(); ++i) {
        const QString name = atts.qName(i);
        const QString value = atts.value(i);
        if (name == QLatin1String("Widget"))
            record.objectPath = app + value;
        else if (name == QLatin1String("Icon"))
            record.iconPath = app + value;
        else if (name == QLatin1String("UniqueId"))
            record.uniqueId = value;
        else if (name == QLatin1String("FriendlyName"))
            record.friendlyName = value;
        else if (name == QLatin1String("Version"))
            record.version = value;
        else if (name == QLatin1String("Configurator"))
            record.configurator = value;
    }
    if (ids.first(record.uniqueId, locator ? locator->lineNumber() : 0, locator ? locator->columnNumber() : 0))
        widgets.insert(record.uniqueId, record);
    return true;
}

QHash<QString, InstalledWidgetRecord> InstallerWidgetsParser::takeWidgets()
{
    return std::exchange(widgets, QHash<QString, InstalledWidgetRecord>());
}
