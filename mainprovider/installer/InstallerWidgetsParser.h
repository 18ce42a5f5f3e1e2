#pragma once

#include "CatalogueIds.h"
#include "InstalledWidgetRecord.h"

#include <QHash>
#include <QString>
#include <QXmlDefaultHandler>

// Reads the installed widgets of the catalogue widgets.xml: every element Widget, at any
// depth and disabled or not, gives a record keyed by its unique id; the first entry of an
// id is the widget's, as for the catalogue's other readers, and a later one is left out.
class InstallerWidgetsParser : public QXmlDefaultHandler
{
public:
    void setDocumentLocator(QXmlLocator *locator) override;
    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    // The records read so far; the parser is left empty.
    QHash<QString, InstalledWidgetRecord> takeWidgets();

private:
    QHash<QString, InstalledWidgetRecord> widgets;
    CatalogueIds ids;              // the ids met
    QXmlLocator *locator = nullptr; // the reader's position, for the ids
};
