#include "FeedReader.h"

#include <QByteArray>
#include <QXmlAttributes>
#include <QXmlDefaultHandler>
#include <QXmlStreamReader>

namespace {

// The part of a qualified name after its prefix.
QString localName(const QString &qualifiedName)
{
    return qualifiedName.mid(qualifiedName.indexOf(QLatin1Char(':')) + 1);
}

// The attributes as a SAX reader with namespace processing reports them: every one but
// the namespace declarations, with its qualified and its local name.
QXmlAttributes attributesOf(const QXmlStreamReader &xml)
{
    QXmlAttributes atts;
    for (const QXmlStreamAttribute &attribute : xml.attributes()) {
        const QString name = attribute.qualifiedName().toString();
        if (name == QLatin1String("xmlns") || name.startsWith(QLatin1String("xmlns:")))
            continue;
        atts.append(name, QString(), localName(name), attribute.value().toString());
    }
    return atts;
}

} // namespace

void FeedReader::read(QXmlDefaultHandler *handler, const QByteArray &data)
{
    QXmlStreamReader xml(data);
    // Prefixes are part of the names the parsers compare, declared or not.
    xml.setNamespaceProcessing(false);
    if (!handler->startDocument())
        return;
    int depth = 0;
    while (!xml.atEnd()) {
        bool goOn = true;
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (++depth > MaxDepth)
                return; // a broken feed: what came before stays
            const QString name = xml.qualifiedName().toString();
            goOn = handler->startElement(QString(), localName(name), name, attributesOf(xml));
            break;
        }
        case QXmlStreamReader::EndElement: {
            --depth;
            const QString name = xml.qualifiedName().toString();
            goOn = handler->endElement(QString(), localName(name), name);
            break;
        }
        case QXmlStreamReader::Characters:
            goOn = handler->characters(xml.text().toString());
            break;
        default:
            break;
        }
        if (!goOn)
            return;
    }
    if (!xml.hasError())
        handler->endDocument();
}
