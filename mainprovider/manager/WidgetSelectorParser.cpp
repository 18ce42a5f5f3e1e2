/*
 * Builds or refreshes the selector's rows as the XML reader calls startElement for each element;
 * only Widget elements count. The reader hands in its locator before parsing, which gives each
 * id's line and column to the id record, and errorString tells the catalogue bound apart from the
 * reader's own faults once startElement has returned false.
 */
#include "WidgetSelectorParser.h"

#include "CatalogueFile.h"
#include "FLWidgetItem.h"
#include "FlickList.h"

// With kept rows, the first new row goes at index 2, or at the list's end when it is shorter: five
// rows give next = 2, one row gives 1.
WidgetSelectorParser::WidgetSelectorParser(FlickList *list, int rowHeight, bool keepRows)
    : list(list), rowHeight(rowHeight), keepRows(keepRows), next(keepRows ? qMin(2, list->count()) : -1)
{
}

void WidgetSelectorParser::setDocumentLocator(QXmlLocator *locator)
{
    this->locator = locator;
}

QString WidgetSelectorParser::errorString() const
{
    // widgets passes MaxWidgets only on the element whose count made startElement return false, so
    // any other stop gives the reader's own message.
    return widgets > CatalogueFile::MaxWidgets ? CatalogueFile::tooManyWidgets() : QXmlDefaultHandler::errorString();
}

bool WidgetSelectorParser::startElement(const QString &, const QString &, const QString &qName,
                                        const QXmlAttributes &atts)
{
    if (qName != QLatin1String("Widget"))
        return true;
    // The element is counted before its attributes are read, so the one that passes the bound is
    // the one that stops the reading.
    if (++widgets > CatalogueFile::MaxWidgets)
        return false;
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
    // The first entry of an id is the widget's; the switch changes that one.
    if (!ids.first(uniqueId, locator ? locator->lineNumber() : 0, locator ? locator->columnNumber() : 0))
        return true;
    if (keepRows) {
        for (int i = 0; i < list->count(); ++i) {
            auto *row = qobject_cast<FLWidgetItem *>(list->item(i));
            // The "main" row is never refreshed nor taken as this widget's, so a catalogue entry
            // with that id gets a new row of its own.
            if (!row || row->uniqueId != uniqueId || row->uniqueId == QLatin1String("main"))
                continue;
            if (!row->standardPanel && !row->configuratorPanel) {
                row->friendlyName = friendlyName;
                row->configurator = configurator;
                row->description = about;
                row->enabled = enabled;
                row->update();
            }
            next = i + 1;
            return true;
        }
    }
    list->addItem(new FLWidgetItem(friendlyName, configurator, uniqueId, enabled, about, rowHeight), next);
    if (next >= 0)
        ++next;
    return true;
}
