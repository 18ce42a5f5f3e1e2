/*
 * Fills one half of the layout store from SAX start-element events. A WidgetInfo element becomes a
 * heap entry keyed by its Name, and a Background element sets the half's background file. Every
 * attribute value passes through LayoutStore::writable first.
 */
#include "WidgetsLayoutParser.h"

#include "LayoutStore.h"
#include "WidgetInfo.h"

#include <memory>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

WidgetsLayoutParser::WidgetsLayoutParser(LayoutStore *store, int index) : store(store), index(index) {}

bool WidgetsLayoutParser::startElement(const QString &, const QString &, const QString &qName,
                                       const QXmlAttributes &atts)
{
    if (qName == QLatin1String("WidgetInfo")) {
        auto info = std::make_unique<WidgetInfo>();
        // Unknown attributes are ignored. W must be a decimal number, otherwise it reads as 0, and
        // H is true only for exactly "true".
        for (int i = 0; i < atts.count(); ++i) {
            const QString attribute = atts.localName(i);
            // A character reference can name what no XML writer accepts: it is dropped
            // here, or the next save of the layout would fail.
            const QString value = LayoutStore::writable(atts.value(i));
            if (attribute == QLatin1String("Name"))
                info->name = value;
            else if (attribute == QLatin1String("X"))
                info->x = value;
            else if (attribute == QLatin1String("Y"))
                info->y = value;
            else if (attribute == QLatin1String("Z"))
                info->z = value;
            else if (attribute == QLatin1String("W"))
                info->window = value.toInt(nullptr, 10);
            else if (attribute == QLatin1String("H"))
                info->hidden = value == QLatin1String("true");
        }
        QHash<QString, WidgetInfo *> &entries = store->entries[index];
        const QString name = info->name;
        // The table owns its entries, so an entry already stored under the same name is deleted
        // before the new one takes its place.
        delete entries.value(name);
        entries.insert(name, info.release());
    } else if (qName == QLatin1String("Background")) {
        for (int i = 0; i < atts.count(); ++i) {
            // With several Background elements, the last one read wins.
            if (atts.localName(i) == QLatin1String("FileName"))
                store->backgrounds[index] = LayoutStore::writable(atts.value(i));
        }
    }
    // Always true, so no element stops the parse.
    return true;
}

QT_WARNING_POP
