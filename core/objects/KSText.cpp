/*
 * Implements the Text element around a single graphics text item. BeginLoadFromXML reads the
 * element's attributes into text, colour, font and box settings, gets a shared font and pen, and
 * creates the item, which becomes both textItem and the base item. Later setters act only once
 * that item exists: each rebuilds the font from the current one or swaps the text, and invalidates
 * the cached size. Width and height read the item's bounding rectangle.
 */
#include "KSText.h"

#include "KSColorText_p.h"
#include "KSGraphicsSimpleTextItem.h"
#include "KSItemLifetime_p.h"
#include "KSNumberText_p.h"
#include "KSSharedStyles_p.h"
#include "RenderEngine.h"

#include <QHash>
#include "OutsideXmlAttributes.h"

KSText::KSText(RenderEngine *engine) : KSObject(engine) {}

KSText::~KSText()
{
    // The item's children are released before the item is deleted. Both pointers are cleared
    // because item points to the same object as textItem (set at the end of loading).
    ksReleaseChildItems(textItem);
    delete textItem;
    textItem = nullptr;
    item = nullptr;
}

QGraphicsItem *KSText::GetItem()
{
    return textItem;
}

// Values of the Flags keywords (Qt's alignment and text flags).
static int textFlag(const QString &word)
{
    static const QHash<QString, int> flags = {
        {QStringLiteral("AlignLeft"), Qt::AlignLeft},
        {QStringLiteral("AlignRight"), Qt::AlignRight},
        {QStringLiteral("AlignHCenter"), Qt::AlignHCenter},
        {QStringLiteral("AlignJustify"), Qt::AlignJustify},
        {QStringLiteral("AlignTop"), Qt::AlignTop},
        {QStringLiteral("AlignBottom"), Qt::AlignBottom},
        {QStringLiteral("AlignVCenter"), Qt::AlignVCenter},
        {QStringLiteral("TextSingleLine"), Qt::TextSingleLine},
        {QStringLiteral("TextDontClip"), Qt::TextDontClip},
        {QStringLiteral("TextExpandTabs"), Qt::TextExpandTabs},
        {QStringLiteral("TextShowMnemonic"), Qt::TextShowMnemonic},
        {QStringLiteral("TextWordWrap"), Qt::TextWordWrap},
        {QStringLiteral("TextWrapAnywhere"), Qt::TextWrapAnywhere},
        {QStringLiteral("TextHideMnemonic"), Qt::TextHideMnemonic},
        {QStringLiteral("TextJustificationForced"), Qt::TextJustificationForced},
    };
    // Words are matched exactly and untrimmed, so an empty word from "||" or " AlignLeft" with a
    // space adds 0 to the flags.
    return flags.value(word, 0);
}

static qreal readNumber(const QString &text)
{
    return ksReadNumber(text.trimmed());
}

// Qt accepts font sizes above 0 only and ignores (with a warning) any other.
static void setPixelSize(QFont &font, qreal size)
{
    // The size is truncated first, so 0.7 becomes 0 and leaves the font's size unchanged.
    if (static_cast<int>(size) > 0)
        font.setPixelSize(static_cast<int>(size));
}

static void setPointSize(QFont &font, qreal size)
{
    if (size > 0)
        font.setPointSizeF(size);
}

void KSText::BeginLoadFromXML(const OutsideXmlAttributes &attributes)
{
    QString text;
    // The defaults are opaque black Arial at 1 point; pixels stays false until a Size attribute
    // ends in "px".
    QColor color(0, 0, 0, 255);
    QString family = QStringLiteral("Arial");
    qreal size = 1;
    bool pixels = false;
    int weight = QFont::Normal;
    bool italic = false;
    bool rectGiven = false;
    QSizeF rectSize;
    int flags = 0;

    for (int i = 0; i < attributes.count(); ++i) {
        const QString &name = attributes.localName(i);
        const QString &value = attributes.value(i);
        if (name == QLatin1String("Text")) {
            text = value;
            text.squeeze(); // kept: without the room the reader's string has to grow
        } else if (name == QLatin1String("FillColor") || name == QLatin1String("Color")) {
            color = ksColorFromText(value);
        } else if (name == QLatin1String("FontFamily")) {
            family = value;
        } else if (name == QLatin1String("Size")) {
            // The unit suffix is matched case-insensitively, so "12PX" gives 12 pixels. A bare
            // number keeps the unit chosen so far (points by default), unlike setSize, which
            // treats a bare number as pixels.
            const QString lower = value.toLower();
            if (lower.endsWith(QLatin1String("px"))) {
                pixels = true;
                size = readNumber(value.left(value.size() - 2));
            } else if (lower.endsWith(QLatin1String("pt"))) {
                pixels = false;
                size = readNumber(value.left(value.size() - 2));
            } else {
                size = readNumber(value);
            }
        } else if (name == QLatin1String("Weight")) {
            // Names are case-sensitive; any other text goes through toInt, where a non-number
            // gives 0 before the clamp below.
            if (value == QLatin1String("Bold"))
                weight = QFont::Bold;
            else if (value == QLatin1String("Black"))
                weight = QFont::Black;
            else if (value == QLatin1String("Normal"))
                weight = QFont::Normal;
            else
                weight = value.toInt();
        } else if (name == QLatin1String("Italic")) {
            // Only the exact text "true" makes the font italic.
            italic = value == QLatin1String("true");
        } else if (name == QLatin1String("RectSize")) {
            // As for Size, a missing or empty number reads as 0: "150" is a fixed 150 x 0 box.
            const QStringList parts = value.split(QLatin1Char(';'));
            rectGiven = true;
            // toInt also reads a fractional part such as "10.5" as 0.
            rectSize = QSizeF(parts.value(0).toInt(), parts.value(1).toInt());
        } else if (name == QLatin1String("Flags")) {
            // The flags are reset so that a repeated Flags attribute replaces the earlier one
            // instead of adding to it.
            flags = 0;
            const QStringList words = value.split(QLatin1Char('|'));
            for (const QString &word : words)
                flags |= textFlag(word);
        }
    }

    // Qt's font weights run from 0 to 99 (it asserts on others).
    weight = qBound(0, weight, 99);
    // The key holds the same five values that the lambda builds the font from.
    const QFont font = ksSharedFont({family, italic, weight, pixels, size}, [&] {
        QFont f(family);
        f.setItalic(italic);
        f.setWeight(weight);
        if (pixels)
            setPixelSize(f, size);
        else
            setPointSize(f, size);
        return f;
    });

    // Without a parent the item has no parent item, and without an engine it gets no scene.
    QGraphicsItem *parentItem = parent ? parent->GetItem() : nullptr;
    textItem = new KSGraphicsSimpleTextItem(this, text, font, ksSharedPen(color), parentItem,
                                            engine ? &engine->scene : nullptr);
    if (rectGiven)
        textItem->setFixedSize(rectSize);
    textItem->setTextFlags(flags);
    // The base class's item points at the text item from here on.
    item = textItem;
}

void KSText::scheduleForRemoval()
{
    // The item leaves the scene first, then the base class does its own removal scheduling.
    ksTakeOutOfScene(textItem);
    KSObject::scheduleForRemoval();
}

QString KSText::getText()
{
    // Before loading there is no item, and the text reads as empty.
    return textItem ? textItem->getText() : QString();
}

void KSText::setText(QString t)
{
    // The same text again (a clock setting its time each second) changes nothing on the
    // screen: no repaint.
    if (!textItem || textItem->getText() == t)
        return;
    // New text can change the box, so the cached size is dropped.
    textItem->setText(t);
    InvalidateSizeCache();
}

void KSText::setSize(QString s)
{
    if (!textItem)
        return;
    QFont font = textItem->getFont();
    // "10.7" with no suffix sets 10 pixels; "10.5pt" sets 10.5 points.
    const QString lower = s.toLower();
    if (lower.endsWith(QLatin1String("pt")))
        setPointSize(font, readNumber(s.left(s.size() - 2)));
    else if (lower.endsWith(QLatin1String("px")))
        setPixelSize(font, readNumber(s.left(s.size() - 2)));
    else
        setPixelSize(font, readNumber(s));
    setFont(font);
}

void KSText::setColor(QString c)
{
    // The item gets a plain QPen of that colour, not one from ksSharedPen.
    if (textItem)
        textItem->setPen(QPen(ksColorFromText(c)));
}

void KSText::setFamily(QString f)
{
    if (!textItem)
        return;
    QFont font = textItem->getFont();
    font.setFamily(f);
    setFont(font);
}

int KSText::width()
{
    // The width is truncated: a box 10.9 wide reports 10.
    return textItem ? static_cast<int>(textItem->boundingRect().width()) : 0;
}

int KSText::height()
{
    return textItem ? static_cast<int>(textItem->boundingRect().height()) : 0;
}

void KSText::setFont(QFont f)
{
    if (!textItem)
        return;
    // setSize and setFamily both end here, so every font change also drops the cached size.
    textItem->setFont(f);
    InvalidateSizeCache();
}

QFont KSText::getFont()
{
    return textItem ? textItem->getFont() : QFont();
}
