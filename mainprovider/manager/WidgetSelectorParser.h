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
    // Keeps where a malformed catalogue broke off, to show it.
    bool fatalError(const QXmlParseException &exception) override;

    int errorLine = 0;     // line of the fault that stopped the reading; 0 for none
    int errorColumn = 0;   // its column
    QString errorMessage;  // the reader's words for it

private:
    FlickList *list; // receives the rows
    int rowHeight;   // line height of the rows
};
