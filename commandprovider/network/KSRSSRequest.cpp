#include "KSRSSRequest.h"

#include <QByteArray>
#include <QVariantMap>

namespace {

// The success answer: the items and the channel title the parser read.
QVariantList valuesOf(const RSSParser &parser)
{
    // Each item crosses as a map holding only the texts it had, so the script object made
    // from it lacks `title` or `description` where the feed gave none.
    QVariantList items;
    items.reserve(parser.items.size());
    for (const RSSParser::Item &item : qAsConst(parser.items)) {
        QVariantMap map;
        if (item.hasTitle)
            map.insert(QStringLiteral("title"), item.title);
        if (item.hasDescription)
            map.insert(QStringLiteral("description"), item.description);
        items.append(map);
    }
    return {false, items, parser.channelTitle};
}

} // namespace

QVariantList KSRSSRequest::resultValues(const QByteArray &body)
{
    RSSParser parser;
    parser.parse(body);
    return valuesOf(parser);
}

void KSRSSRequest::networkFinished()
{
    readFeed(&parser, [this] { return valuesOf(parser); });
}
