#pragma once

#include <QString>
#include <QVector>
#include <QXmlDefaultHandler>

class QByteArray;

// Reads the items of an RSS feed as a SAX content handler: each "item" element's title and
// description text (either may be missing) in document order, and the channel's title,
// the text of the last "title" element outside every item. Element names are compared
// lower-cased and with their prefix, so "TITLE" counts and "media:title" does not. The
// handler never stops the reader: a document that breaks off keeps what came before. What
// it keeps is bounded, so that a feed within the body limit costs a bounded multiple of
// it: the first MaxItems items, each text cut at FeedReader::MaxText characters.
class RSSParser : public QXmlDefaultHandler
{
public:
    // Items kept; later ones are dropped (their titles are no channel title either).
    static constexpr int MaxItems = 10000;

    struct Item
    {
        QString title;
        QString description;
        bool hasTitle = false;       // title text was given
        bool hasDescription = false; // description text was given
    };

    // Parses a whole document (its encoding from its own declaration) into this handler.
    void parse(const QByteArray &data);

    bool startDocument() override;
    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    bool endElement(const QString &namespaceURI, const QString &localName, const QString &qName) override;
    bool characters(const QString &ch) override;

    QVector<Item> items;  // the items in document order
    QString channelTitle; // the last title outside every item, empty when none

private:
    int currentItem = -1; // index of the item being filled in `items`, -1 in a dropped one
    bool inItem = false;
    bool inTitle = false;
    bool inDescription = false;
    // The next text of a title or description element starts a new value; later pieces
    // of the same element's text (around entities and CDATA sections) are appended.
    bool titleStarts = false;
    bool descriptionStarts = false;
};
