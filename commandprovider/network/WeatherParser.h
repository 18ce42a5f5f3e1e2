#pragma once

#include <QVariantMap>
#include <QXmlDefaultHandler>

class QByteArray;

// Reads a weather feed as a SAX content handler: the attributes of its "yweather:"
// elements (location, units, atmosphere, condition, forecast, wind) become named, typed
// properties (strings, integers, doubles). Element names are compared lower-cased,
// attribute names exactly. A later element of a name sets its properties again, so the
// last forecast wins. Integer text that is no integer (a decimal point included) gives 0,
// and so does number text that is no finite number ("nan", "inf").
class WeatherParser : public QXmlDefaultHandler
{
public:
    // Parses a whole document (its encoding from its own declaration) into this handler.
    void parse(const QByteArray &data);

    bool startDocument() override;
    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    bool endElement(const QString &namespaceURI, const QString &localName, const QString &qName) override;

    QVariantMap result; // property name -> QString, int or double
};
