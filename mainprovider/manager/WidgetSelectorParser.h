#pragma once

#include <QXmlDefaultHandler>

class FlickList;

// Reads the widget catalogue for the widget selector: every "Widget" element, wherever
// it stands, appends a widget row to the list.
class WidgetSelectorParser : public QXmlDefaultHandler
{
public:
    // `rowHeight` is the rows' line height.
    WidgetSelectorParser(FlickList *list, int rowHeight);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;

private:
    FlickList *list; // receives the rows
    int rowHeight;   // line height of the rows
};
