/*
 * Turns the SAX events of a list style file into calls on a FlickListStyle. startElement
 * dispatches by element name. Property elements become typed objects through makeProperty and are
 * handed to the style. Background elements become pixmap loads, and Style sets the list colour. A
 * Background without Image ends the parse, and errorString then reports the stored message.
 */
#include "FlickListStyleParser.h"

#include "FlickListStyle.h"
#include "FlickListStyleItemBool.h"
#include "FlickListStyleItemColor.h"
#include "FlickListStyleItemDecimal.h"
#include "FlickListStyleItemFont.h"
#include "FlickListStyleItemInt.h"
#include "FlickListStyleItemString.h"
#include "Lists_p.h"
#include "MessageBoxes.h"

#include <QCoreApplication>
#include <QPoint>

#include <memory>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

// The property class for a Type attribute (matched exactly); null for an unknown type.
static std::unique_ptr<FlickListStyleItemBase> makeProperty(const QString &type)
{
    // Type names are case-sensitive, so "Bool" matches nothing and the element is skipped.
    if (type == QLatin1String("bool") || type == QLatin1String("boolean"))
        return std::make_unique<FlickListStyleItemBool>();
    if (type == QLatin1String("int") || type == QLatin1String("integer"))
        return std::make_unique<FlickListStyleItemInt>();
    if (type == QLatin1String("dec") || type == QLatin1String("decimal") || type == QLatin1String("double"))
        return std::make_unique<FlickListStyleItemDecimal>();
    if (type == QLatin1String("color"))
        return std::make_unique<FlickListStyleItemColor>();
    if (type == QLatin1String("font"))
        return std::make_unique<FlickListStyleItemFont>();
    if (type == QLatin1String("string") || type == QLatin1String("text"))
        return std::make_unique<FlickListStyleItemString>();
    return nullptr;
}

// "x,y" split at the first comma; a text without a comma gives the same number twice.
static QPoint parsePos(const QString &text)
{
    const int comma = text.indexOf(QLatin1Char(','));
    if (comma < 0) {
        // "5" gives (5,5); "3,x" gives (3,0), because toInt yields 0 for text that is no number.
        const int n = text.toInt();
        return QPoint(n, n);
    }
    return QPoint(text.left(comma).toInt(), text.mid(comma + 1).toInt());
}

FlickListStyleParser::FlickListStyleParser(FlickListStyle *style) : style(style) {}

bool FlickListStyleParser::startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                                        const QXmlAttributes &atts)
{
    if (qName == QLatin1String("Style")) {
        // Checking with index keeps the current colour when the attribute is absent; parsing an
        // empty text would give opaque black.
        const int i = atts.index(QStringLiteral("BackgroundColor"));
        if (i >= 0)
            style->setBackgroundColor(FlickListStyleItemColor::parseColor(atts.value(i)));
        return true;
    }
    if (qName == QLatin1String("Property"))
        return readProperty(atts);
    if (qName == QLatin1String("Background"))
        return readBackground(atts);
    return true;
}

bool FlickListStyleParser::readProperty(const QXmlAttributes &atts)
{
    // A missing Type gives an empty string, which makeProperty rejects.
    std::unique_ptr<FlickListStyleItemBase> property = makeProperty(atts.value(QStringLiteral("Type")));
    if (!property)
        return true; // no type, or one the style does not know: the element is skipped
    property->name = atts.value(QStringLiteral("Name"));
    property->parse(atts.value(QStringLiteral("Value")));
    // A missing or non-numeric ApplyToType gives 0, the kind IFlickListItem::type returns by
    // default.
    property->applyToType = atts.value(QStringLiteral("ApplyToType")).toInt();
    const bool alternate = atts.value(QStringLiteral("Alternate")) == QLatin1String("true");
    style->addProperty(std::move(property), alternate);
    return true;
}

bool FlickListStyleParser::readBackground(const QXmlAttributes &atts)
{
    QString image = atts.value(QStringLiteral("Image"));
    if (image.isEmpty()) {
        // Returning false stops the SAX reader; the text is kept in error for errorString.
        error = QCoreApplication::translate("KSMainProvider", "Must specify an image path for the background.");
        MessageBoxes::show("Error", error.toStdString());
        return false; // the rest of the file is not read
    }
    // A path starting with a slash or a backslash is used as it stands; any other path is taken
    // relative to the application directory.
    if (!image.startsWith(QLatin1Char('/')) && !image.startsWith(QLatin1Char('\\')))
        image = listsAppPath() + image;

    FlickListStyle::BackgroundSlot slot = FlickListStyle::NormalBackground;
    // Selected is checked first, so an element that also has Alternate="true" fills only the
    // selected slot.
    if (atts.value(QStringLiteral("Selected")) == QLatin1String("true"))
        slot = FlickListStyle::SelectedBackground;
    else if (atts.value(QStringLiteral("Alternate")) == QLatin1String("true"))
        slot = FlickListStyle::AlternateBackground;

    const int pos = atts.index(QStringLiteral("Pos"));
    // Without Pos, the background is drawn at the row's origin.
    const QPoint offset = pos >= 0 ? parsePos(atts.value(pos)) : QPoint(0, 0);
    const int type = atts.value(QStringLiteral("ApplyToType")).toInt();
    style->setBackground(type, slot, image, offset);
    return true;
}

QString FlickListStyleParser::errorString() const
{
    // Falls back to the base class message when readBackground set none.
    return error.isEmpty() ? QXmlDefaultHandler::errorString() : error;
}

QT_WARNING_POP
