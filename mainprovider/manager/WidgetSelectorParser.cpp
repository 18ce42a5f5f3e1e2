#include "WidgetSelectorParser.h"

#include "FLWidgetItem.h"
#include "FlickList.h"

WidgetSelectorParser::WidgetSelectorParser(FlickList *list, int rowHeight) : list(list), rowHeight(rowHeight) {}

bool WidgetSelectorParser::fatalError(const QXmlParseException &exception)
{
    errorLine = exception.lineNumber();
    errorColumn = exception.columnNumber();
    errorMessage = exception.message();
    return false;
}

bool WidgetSelectorParser::startElement(const QString &, const QString &, const QString &qName,
                                        const QXmlAttributes &atts)
{
    if (qName != QLatin1String("Widget"))
        return true;
    QString uniqueId;
    QString friendlyName;
    QString about;
    QString configurator;
    bool enabled = true;
    for (int i = 0; i < atts.count(); ++i) {
        const QString name = atts.localName(i);
        if (name == QLatin1String("UniqueId"))
            uniqueId = atts.value(i);
        else if (name == QLatin1String("FriendlyName"))
            friendlyName = atts.value(i);
        else if (name == QLatin1String("About"))
            about = atts.value(i);
        else if (name == QLatin1String("Configurator"))
            configurator = atts.value(i);
        else if (name == QLatin1String("Disabled"))
            enabled = atts.value(i) != QLatin1String("true");
    }
    list->addItem(new FLWidgetItem(friendlyName, configurator, uniqueId, enabled, about, rowHeight), -1);
    return true;
}
