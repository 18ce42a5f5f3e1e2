#include "RSSParser.h"

#include "FeedReader.h"

namespace {

// Sets or extends one text value: the first piece of an element's text replaces what an
// earlier element left, the later pieces join it.
void takeText(QString &target, const QString &piece, bool &starts)
{
    if (starts) {
        target = piece;
        starts = false;
    } else {
        target += piece;
    }
}

} // namespace

void RSSParser::parse(const QByteArray &data)
{
    FeedReader::read(this, data);
}

bool RSSParser::startDocument()
{
    return true;
}

bool RSSParser::startElement(const QString &, const QString &, const QString &qName, const QXmlAttributes &)
{
    const QString name = qName.toLower();
    if (name == QLatin1String("item")) {
        inItem = true;
        inTitle = false;
        inDescription = false;
        currentItem = items.size();
        items.append(Item());
    } else if (name == QLatin1String("title")) {
        inTitle = true;
        titleStarts = true;
    } else if (name == QLatin1String("description")) {
        inDescription = true;
        descriptionStarts = true;
    }
    return true;
}

bool RSSParser::endElement(const QString &, const QString &, const QString &qName)
{
    const QString name = qName.toLower();
    if (name == QLatin1String("item"))
        inItem = false;
    else if (name == QLatin1String("title"))
        inTitle = false;
    else if (name == QLatin1String("description"))
        inDescription = false;
    return true;
}

bool RSSParser::characters(const QString &ch)
{
    if (inItem && inTitle) {
        Item &item = items[currentItem];
        takeText(item.title, ch, titleStarts);
        item.hasTitle = true;
    } else if (inItem && inDescription) {
        Item &item = items[currentItem];
        takeText(item.description, ch, descriptionStarts);
        item.hasDescription = true;
    } else if (inTitle) {
        takeText(channelTitle, ch, titleStarts);
    }
    return true;
}
