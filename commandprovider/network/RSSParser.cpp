/*
 * Fills an RSSParser from the SAX events that FeedReader::read feeds in. startElement tracks
 * whether the reader is inside an item, a title or a description and opens a new item slot;
 * endElement clears those flags. characters routes each text piece through takeText to the current
 * item or to the channel title. The start flag set at each title or description makes that
 * element's first piece replace the old value.
 */
#include "RSSParser.h"

#include "FeedReader.h"

namespace {

// Sets or extends one text value: the first piece of an element's text replaces what an
// earlier element left, the later pieces join it, up to FeedReader::MaxText characters.
void takeText(QString &target, const QString &piece, bool &starts)
{
    if (starts) {
        target = piece.left(FeedReader::MaxText);
        starts = false;
    } else if (target.size() < FeedReader::MaxText) {
        target += piece.leftRef(FeedReader::MaxText - target.size());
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
        // Past MaxItems the item is marked with -1, so its text is skipped.
        if (items.size() < MaxItems) {
            currentItem = items.size();
            items.append(Item());
        } else {
            currentItem = -1;
        }
    } else if (name == QLatin1String("title")) {
        inTitle = true;
        // Reset for every title element, so a second title in the same item replaces the first
        // instead of joining it.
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
    if (inItem && currentItem < 0)
        return true; // an item past MaxItems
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
