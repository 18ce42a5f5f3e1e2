#pragma once

#include "CatalogueIds.h"

#include <QXmlDefaultHandler>

class FlickList;

// Reads the widget catalogue for the widget selector: every "Widget" element, wherever
// it stands, appends a widget row to the list, but for a second element of an id, a
// duplicate, which is left out. Read again into rows shown already (`keepRows`), a widget
// that has a row keeps it, its texts brought up to date while its panels are closed, and
// a new one gets its row after the row of the widget before it. Reading stops, as at a
// fault of the file, at a Widget element beyond the catalogue's bound.
class WidgetSelectorParser : public QXmlDefaultHandler
{
public:
    // `rowHeight` is the rows' line height.
    WidgetSelectorParser(FlickList *list, int rowHeight, bool keepRows = false);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    // Keeps the reader's position, which tells where each element stands.
    void setDocumentLocator(QXmlLocator *locator) override;
    // The words for a catalogue that holds too many widgets.
    QString errorString() const override;

    CatalogueIds ids;      // the unique ids read, and the first duplicate entry, left out

private:
    QXmlLocator *locator = nullptr; // the reader's position, while it reads
    int widgets = 0;    // Widget elements met so far
    FlickList *list;    // receives the rows
    int rowHeight;      // line height of the rows
    bool keepRows;      // rows shown already stay
    int next;           // where the next new row goes: -1 appends
};
