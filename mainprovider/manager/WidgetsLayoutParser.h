#pragma once

#include <QtGlobal>

// The SAX classes are what every file reader of the system uses; Qt marks them
// deprecated in favour of the stream reader.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

class LayoutStore;

// Reads a layout file into one half of the layout store: every WidgetInfo element (at any
// depth) becomes an entry, replacing one of the same name, and a Background element sets
// the half's background. Everything else is passed over. Runs while the store holds its
// mutex, so it fills the tables directly.
class WidgetsLayoutParser : public QXmlDefaultHandler
{
public:
    WidgetsLayoutParser(LayoutStore *store, int index);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;

private:
    LayoutStore *store; // the store being filled; not owned
    int index;          // the half being filled
};
QT_WARNING_POP
