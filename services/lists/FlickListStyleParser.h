#pragma once

#include <QString>
#include <QtGlobal>

// The SAX classes are what every file reader of the system uses; Qt marks them
// deprecated in favour of the stream reader.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

class FlickListStyle;

// Reads a list style file into a FlickListStyle. Elements are recognised by name
// wherever they stand: Style (the list's background colour), Property (one style
// property) and Background (one background pixmap); others are ignored.
class FlickListStyleParser : public QXmlDefaultHandler
{
public:
    explicit FlickListStyleParser(FlickListStyle *style);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    QString errorString() const override;

private:
    bool readProperty(const QXmlAttributes &atts);
    bool readBackground(const QXmlAttributes &atts);

    FlickListStyle *style; // the style being filled; not owned
    QString error;         // why the parse stopped
};
QT_WARNING_POP
