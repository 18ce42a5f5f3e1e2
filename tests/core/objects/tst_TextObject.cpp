/*
 * Tests the text object by loading a single Text element from a small XML description through the
 * fixture. Each test then checks the object's font, pen colour, flags and box against QFont and
 * QFontMetrics, and its drawing against QPainter::drawText. Each slot runs between fx.setUp and
 * fx.tearDown. Slots that load twice remove the root "w" and flush deferred deletions before
 * loading again under the same name. Data-driven slots read one row of their _data table per run.
 */
#include "DrawableFixture.h"
#include "KSGraphicsSimpleTextItem.h"
#include "KSText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtTest>

class tst_TextObject : public QObject
{
    Q_OBJECT

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void textAloneUsesDefaults();
    void sizes_data();
    void sizes();
    void colorText_data();
    void colorText();
    void weights_data();
    void weights();
    void flags_data();
    void flags();
    void fixedBoxClipsOrGrows();
    void rectSizeMissingNumbersReadAsZero_data();
    void rectSizeMissingNumbersReadAsZero();
    void alignmentPlacesText_data();
    void alignmentPlacesText();
    void scriptsChangeTextAndFont();
    void textsOfOneDescriptionChangeApart();
    void operationsWithoutItemDoNothing();
    void sameTextIsNoRepaint();
    void drawsAsQPainterDrawText_data();
    void drawsAsQPainterDrawText();

private:
    // Wraps the attributes into a Text element with Id "t" inside a Root, loads it as "w" and
    // returns "w.t" through qobject_cast, so the result is null when no such object exists or it
    // is not a KSText.
    KSText *loadText(const QString &attributes)
    {
        fx.load(QStringLiteral("t.xml"), QStringLiteral("<Root><Text Id=\"t\" %1/></Root>").arg(attributes),
                QStringLiteral("w"));
        return qobject_cast<KSText *>(fx.find(QStringLiteral("w.t")));
    }

    ObjectFixture fx;
};

void tst_TextObject::textAloneUsesDefaults()
{
    // With only Text given, every other property shows its default: family Arial, point size 1,
    // weight 50 (QFont's normal weight on its 0..99 scale), upright, opaque black and no flags.
    KSText *t = loadText(QStringLiteral("Text=\"Hello world\""));
    QVERIFY(t);
    const QFont font = t->getFont();
    QCOMPARE(font.family(), QStringLiteral("Arial"));
    QCOMPARE(font.pointSizeF(), 1.0);
    QCOMPARE(font.weight(), 50);
    QVERIFY(!font.italic());
    QCOMPARE(t->textItem->pen.color(), QColor(0, 0, 0, 255));
    QCOMPARE(t->textItem->getTextFlags(), 0);
    // The box is the text on one line, measured with the object's own font.
    const QFontMetrics metrics(font);
    // A free box is exactly one unflagged line of the text, so it is measured as horizontalAdvance
    // by the font's line height.
    QCOMPARE(t->width(), metrics.horizontalAdvance(QStringLiteral("Hello world")));
    QCOMPARE(t->height(), metrics.height());
    QCOMPARE(t->cwidth(), t->width());
}

void tst_TextObject::sizes_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("script");
    // QFont answers -1 for whichever unit was not used to set the size. A row expecting pixels
    // therefore expects pointSizeF -1, and a row expecting points expects pixelSize -1.
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<qreal>("pointSize");

    QTest::newRow("px") << "Size=\"12px\"" << "" << 12 << -1.0;
    QTest::newRow("PX in capitals") << "Size=\"12PX\"" << "" << 12 << -1.0;
    QTest::newRow("pt") << "Size=\"14pt\"" << "" << -1 << 14.0;
    // A unit suffix is read in any case. A bare number means points when it comes from the file,
    // but pixels when it comes from setSize.
    QTest::newRow("bare number in a file is points") << "Size=\"12\"" << "" << -1 << 12.0;
    // The script's size replaces the file's 30pt entirely, so only the pixel size remains.
    QTest::newRow("script bare number is pixels") << "Size=\"30pt\"" << "w.t.setSize('12')" << 12 << -1.0;
    QTest::newRow("script pt") << "Size=\"9px\"" << "w.t.setSize('14Pt')" << -1 << 14.0;
    QTest::newRow("script px") << "" << "w.t.setSize('20px')" << 20 << -1.0;
}

void tst_TextObject::sizes()
{
    QFETCH(QString, attributes);
    QFETCH(QString, script);
    QFETCH(int, pixelSize);
    QFETCH(qreal, pointSize);

    KSText *t = loadText(QStringLiteral("Text=\"Sizes\" ") + attributes);
    QVERIFY(t);
    if (!script.isEmpty())
        fx.eval(script);
    const QFont font = t->getFont();
    QCOMPARE(font.pixelSize(), pixelSize);
    QCOMPARE(font.pointSizeF(), pointSize);
    // The free box follows the font.
    const QFontMetrics metrics(font);
    QCOMPARE(t->width(), metrics.horizontalAdvance(QStringLiteral("Sizes")));
    QCOMPARE(t->height(), metrics.height());
}

void tst_TextObject::colorText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");

    QTest::newRow("RRGGBB") << "FF8000" << QColor(255, 128, 0, 255);
    QTest::newRow("RRGGBBAA") << "FF800080" << QColor(255, 128, 0, 128);
    QTest::newRow("lower-case digits") << "ff8000" << QColor(255, 128, 0, 255);
    QTest::newRow("three digits") << "F00" << QColor(240, 0, 0, 255);
    QTest::newRow("seven digits: a lone alpha digit") << "FF0000F" << QColor(255, 0, 0, 15);
    QTest::newRow("bad green pair") << "FFZZ00" << QColor(255, 0, 0, 255);
    QTest::newRow("half a bad pair") << "1G2030" << QColor(0, 32, 48, 255);
    QTest::newRow("bad alpha pair") << "00FF00XY" << QColor(0, 255, 0, 0);
    QTest::newRow("hash prefix shifts the pairs") << "#FF8000" << QColor(0, 248, 0, 0);
    QTest::newRow("empty") << "" << QColor(0, 0, 0, 255);
}

void tst_TextObject::colorText()
{
    QFETCH(QString, text);
    QFETCH(QColor, color);

    // Color and FillColor must parse alike. Each pass removes "w" and flushes its deferred
    // deletion so the next load does not meet the previous root.
    for (const QString &attribute : {QStringLiteral("Color"), QStringLiteral("FillColor")}) {
        KSText *t = loadText(QStringLiteral("Text=\"c\" %1=\"%2\"").arg(attribute, text));
        QVERIFY(t);
        QCOMPARE(t->textItem->pen.color(), color);
        fx.engine->Remove(fx.find(QStringLiteral("w")), false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // setColor on an object that already has another colour must reach the same result as reading
    // the attribute from the file.
    KSText *t = loadText(QStringLiteral("Text=\"c\" Color=\"123456\""));
    QVERIFY(t);
    t->setColor(text);
    QCOMPARE(t->textItem->pen.color(), color);
}

void tst_TextObject::weights_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("weight");

    // Only the exact keywords Bold, Black and Normal are names. Any other word reads as 0, and
    // numbers are clamped into 0..99. For example, 150 becomes 99 and -4 becomes 0.
    QTest::newRow("absent") << "" << 50;
    QTest::newRow("Bold") << "Weight=\"Bold\"" << 75;
    QTest::newRow("Black") << "Weight=\"Black\"" << 87;
    QTest::newRow("Normal") << "Weight=\"Normal\"" << 50;
    QTest::newRow("bold in lower case is no keyword") << "Weight=\"bold\"" << 0;
    QTest::newRow("number") << "Weight=\"63\"" << 63;
    QTest::newRow("above 99 clamped") << "Weight=\"150\"" << 99;
    QTest::newRow("negative clamped") << "Weight=\"-4\"" << 0;
}

void tst_TextObject::weights()
{
    QFETCH(QString, attributes);
    QFETCH(int, weight);

    // Italic is set in every row so that each weight is seen not to disturb the italic flag.
    KSText *t = loadText(QStringLiteral("Text=\"w\" Italic=\"true\" ") + attributes);
    QVERIFY(t);
    QCOMPARE(t->getFont().weight(), weight);
    QVERIFY(t->getFont().italic());
}

void tst_TextObject::flags_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("flags");

    // Each keyword ORs in Qt's AlignmentFlag or TextFlag value, and unknown words add nothing.
    // AlignHCenter 0x4 | AlignVCenter 0x80 gives 0x84, and TextWordWrap 0x1000 | TextDontClip
    // 0x200 gives 0x1200.
    QTest::newRow("centred, with a word that is no keyword") << "AlignHCenter|AlignVCenter|Middle" << 0x84;
    QTest::newRow("wrap and overflow") << "TextWordWrap|TextDontClip" << 0x1200;
    // The alignments add up to 0xEF and the text flags to 0x1BF00, so all fifteen keywords
    // together make 0x1BFEF.
    QTest::newRow("every keyword")
        << "AlignLeft|AlignRight|AlignHCenter|AlignJustify|AlignTop|AlignBottom|AlignVCenter|TextSingleLine|"
           "TextDontClip|TextExpandTabs|TextShowMnemonic|TextWordWrap|TextWrapAnywhere|TextHideMnemonic|"
           "TextJustificationForced"
        << 0x1BFEF;
    QTest::newRow("keywords are case-sensitive") << "alignleft|ALIGNRIGHT" << 0;
    QTest::newRow("empty") << "" << 0;
}

void tst_TextObject::flags()
{
    QFETCH(QString, value);
    QFETCH(int, flags);

    KSText *t = loadText(QStringLiteral("Text=\"f\" Flags=\"%1\"").arg(value));
    QVERIFY(t);
    QCOMPARE(t->textItem->getTextFlags(), flags);
}

void tst_TextObject::fixedBoxClipsOrGrows()
{
    const QString longText = QStringLiteral("a text far too long for one line of a box that is only a hundred "
                                            "pixels wide, so that it wraps over several lines");
    // RectSize fixes the box at 100 x 20. Without wrapping flags, a longer text leaves the box
    // unchanged.
    KSText *t = loadText(QStringLiteral("Text=\"short\" Size=\"12px\" RectSize=\"100;20\""));
    QVERIFY(t);
    QCOMPARE(t->width(), 100);
    QCOMPARE(t->height(), 20);
    t->setText(longText);
    QCOMPARE(t->width(), 100);
    QCOMPARE(t->height(), 20); // clipped when drawn

    fx.engine->Remove(fx.find(QStringLiteral("w")), false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // With TextWordWrap|TextDontClip the fixed box grows in height to fit the wrapped lines, while
    // its width stays within the 100 given.
    t = loadText(QStringLiteral("Text=\"short\" Size=\"12px\" RectSize=\"100;20\" "
                                "Flags=\"TextWordWrap|TextDontClip\""));
    QVERIFY(t);
    t->setText(longText);
    QVERIFY(t->width() <= 100); // the laid-out lines, at most the box's width
    const int grown = t->height();
    QVERIFY2(grown > 2 * QFontMetrics(t->getFont()).height(), qPrintable(QString::number(grown)));
    // The box never shrinks back.
    t->setText(QStringLiteral("x"));
    QCOMPARE(t->height(), grown);
    // A larger font makes the long text grow it further.
    t->setText(longText);
    QCOMPARE(t->height(), grown);
    // A larger font lays the long text out in more or taller lines, so the height grows beyond the
    // earlier maximum.
    t->setSize(QStringLiteral("24px"));
    QVERIFY(t->height() > grown);
}

// Missing numbers of RectSize read as 0, as for Size: one number is a box of no height.
void tst_TextObject::rectSizeMissingNumbersReadAsZero_data()
{
    QTest::addColumn<QString>("rectSize");
    QTest::addColumn<QSize>("size");
    // Missing or empty parts of RectSize still mark the box as fixed, with the missing number read
    // as 0.
    QTest::newRow("one number") << "150" << QSize(150, 0);
    QTest::newRow("empty second part") << "150;" << QSize(150, 0);
    QTest::newRow("empty first part") << ";30" << QSize(0, 30);
    QTest::newRow("both") << "150;30" << QSize(150, 30);
}

void tst_TextObject::rectSizeMissingNumbersReadAsZero()
{
    QFETCH(QString, rectSize);
    QFETCH(QSize, size);
    KSText *t = loadText(QStringLiteral("Text=\"free\" Size=\"12px\" RectSize=\"%1\"").arg(rectSize));
    QVERIFY(t);
    QVERIFY(t->textItem->fixedSize);
    QCOMPARE(QSize(t->width(), t->height()), size);
}

void tst_TextObject::alignmentPlacesText_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("where");

    QTest::newRow("left") << "AlignLeft|AlignTop" << "left top";
    QTest::newRow("right") << "AlignRight|AlignTop" << "right top";
    QTest::newRow("centred") << "AlignHCenter|AlignVCenter" << "centre";
    QTest::newRow("bottom") << "AlignLeft|AlignBottom" << "left bottom";
}

void tst_TextObject::alignmentPlacesText()
{
    QFETCH(QString, flags);
    QFETCH(QString, where);

    // A box of 200 x 80 at (20, 20); the text is much smaller than it.
    KSText *t = loadText(QStringLiteral("X=\"20\" Y=\"20\" Text=\"IIII\" Size=\"16px\" Color=\"000000\" "
                                        "RectSize=\"200;80\" Flags=\"%1\"")
                             .arg(flags));
    QVERIFY(t);
    const QRect area = paintedArea(renderScene(fx));
    QVERIFY(!area.isNull());
    const QRect box(20, 20, 200, 80);
    QVERIFY(box.contains(area));
    // For left or right placement, the inked area must lie wholly on one side of the box's
    // vertical centre line. For top or bottom, it must lie on one side of the horizontal centre
    // line.
    if (where.contains(QLatin1String("left")))
        QVERIFY2(area.right() < box.center().x(), qPrintable(QStringLiteral("%1").arg(area.right())));
    if (where.contains(QLatin1String("right")))
        QVERIFY2(area.left() > box.center().x(), qPrintable(QStringLiteral("%1").arg(area.left())));
    if (where.contains(QLatin1String("top")))
        QVERIFY2(area.bottom() < box.center().y(), qPrintable(QStringLiteral("%1").arg(area.bottom())));
    if (where.contains(QLatin1String("bottom")))
        QVERIFY2(area.top() > box.center().y(), qPrintable(QStringLiteral("%1").arg(area.top())));
    // Centred text must have its inked area's centre within 3 pixels of the box centre
    // horizontally and 6 pixels vertically.
    if (where == QLatin1String("centre")) {
        QVERIFY(qAbs(area.center().x() - box.center().x()) <= 3);
        QVERIFY(qAbs(area.center().y() - box.center().y()) <= 6);
    }
}

void tst_TextObject::scriptsChangeTextAndFont()
{
    KSText *t = loadText(QStringLiteral("Text=\"one\" Size=\"12px\""));
    QVERIFY(t);
    // The script property "text" reads and writes the object's text, and writing it re-measures
    // the free box right away.
    QCOMPARE(fx.eval(QStringLiteral("w.t.text")).toString(), QStringLiteral("one"));
    fx.eval(QStringLiteral("w.t.text = 'a longer text'"));
    QCOMPARE(t->getText(), QStringLiteral("a longer text"));
    QCOMPARE(fx.eval(QStringLiteral("w.t.width")).toInt32(),
             QFontMetrics(t->getFont()).horizontalAdvance(QStringLiteral("a longer text")));
    // Changing the family keeps the pixel size given in the file, and the width is measured again
    // with the new font.
    fx.eval(QStringLiteral("w.t.setFamily('Courier')"));
    QCOMPARE(t->getFont().family(), QStringLiteral("Courier"));
    QCOMPARE(t->getFont().pixelSize(), 12);
    QCOMPARE(t->width(), QFontMetrics(t->getFont()).horizontalAdvance(QStringLiteral("a longer text")));

    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(30);
    // Setting a whole QFont from C++ replaces the size as well, so the height follows the 30-pixel
    // font's metrics.
    t->setFont(font);
    QCOMPARE(t->height(), QFontMetrics(font).height());
}

// Texts written alike start with equal fonts and colours; a change to one of them by a
// script leaves the others as they were.
void tst_TextObject::textsOfOneDescriptionChangeApart()
{
    // Three texts described alike are loaded as a, b and c in one file, and all must start with
    // the same font, colour and width.
    const QString text = QStringLiteral("<Text Id=\"%1\" Text=\"same\" FontFamily=\"Courier\" Size=\"14px\" "
                                        "Weight=\"Bold\" Color=\"336699\"/>");
    fx.load(QStringLiteral("t.xml"),
            QStringLiteral("<Root>%1%2%3</Root>")
                .arg(text.arg(QStringLiteral("a")), text.arg(QStringLiteral("b")), text.arg(QStringLiteral("c"))),
            QStringLiteral("w"));
    QList<KSText *> texts;
    for (const QString &id : {QStringLiteral("w.a"), QStringLiteral("w.b"), QStringLiteral("w.c")})
        texts << qobject_cast<KSText *>(fx.find(id));
    QVERIFY(texts[0] && texts[1] && texts[2]);
    const QFont font = texts[0]->getFont();
    QCOMPARE(font.family(), QStringLiteral("Courier"));
    QCOMPARE(font.pixelSize(), 14);
    QCOMPARE(font.weight(), int(QFont::Bold));
    for (KSText *t : texts) {
        QCOMPARE(t->getFont(), font);
        QCOMPARE(t->textItem->pen.color(), QColor(0x33, 0x66, 0x99));
        QCOMPARE(t->width(), QFontMetrics(font).horizontalAdvance(QStringLiteral("same")));
    }

    // Each text gets a different change. The checks that follow show that each change reaches only
    // its own object and that c's colour change leaves its font and width alone.
    fx.eval(QStringLiteral("w.a.setSize('30px'); w.b.setFamily('Arial'); w.c.setColor('FF0000');"));
    QCOMPARE(texts[0]->getFont().pixelSize(), 30);
    QCOMPARE(texts[0]->getFont().family(), QStringLiteral("Courier"));
    QCOMPARE(texts[1]->getFont().family(), QStringLiteral("Arial"));
    QCOMPARE(texts[1]->getFont().pixelSize(), 14);
    QCOMPARE(texts[2]->getFont(), font);
    QCOMPARE(texts[2]->textItem->pen.color(), QColor(0xff, 0, 0));
    QCOMPARE(texts[0]->textItem->pen.color(), QColor(0x33, 0x66, 0x99));
    QCOMPARE(texts[2]->width(), QFontMetrics(font).horizontalAdvance(QStringLiteral("same")));

    // A text read later with the same description still gets the file's font, not a changed one.
    fx.load(QStringLiteral("u.xml"), QStringLiteral("<Root>%1</Root>").arg(text.arg(QStringLiteral("d"))),
            QStringLiteral("v"));
    auto *later = qobject_cast<KSText *>(fx.find(QStringLiteral("v.d")));
    QVERIFY(later);
    QCOMPARE(later->getFont(), font);
    QCOMPARE(later->textItem->pen.color(), QColor(0x33, 0x66, 0x99));
}

void tst_TextObject::operationsWithoutItemDoNothing()
{
    // The object is built straight from the engine rather than loaded from a file. The setters
    // below must leave it with empty text and a 0 x 0 box.
    KSText t(fx.engine.get());
    t.setText(QStringLiteral("x"));
    t.setSize(QStringLiteral("12"));
    t.setColor(QStringLiteral("FF0000"));
    t.setFamily(QStringLiteral("Arial"));
    t.setFont(QFont());
    QVERIFY(t.getText().isEmpty());
    QCOMPARE(t.width(), 0);
    QCOMPARE(t.height(), 0);
}

// A clock sets its text every second: only a text that changed repaints the view.
void tst_TextObject::sameTextIsNoRepaint()
{
    // Counts Paint events reaching the view's viewport and returns false, so painting itself is
    // not blocked.
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;

    KSText *t = loadText(QStringLiteral("Text=\"12:00\" Size=\"12px\""));
    QVERIFY(t);
    fx.view->viewport()->installEventFilter(&counter);
    fx.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(fx.view.get()));
    // The view's first frames, however many there are.
    QTRY_VERIFY(counter.paints > 0);
    for (int quiet = 0; quiet < 50 && counter.paints > 0; ++quiet) {
        counter.paints = 0;
        QTest::qWait(200);
    }
    QCOMPARE(counter.paints, 0);
    const int width = t->width();

    // Setting the same text must cause no paint within 200 ms and no change of width.
    t->setText(QStringLiteral("12:00"));
    QTest::qWait(200); // time for a repaint that should not come
    QCOMPARE(counter.paints, 0);
    QCOMPARE(t->width(), width);

    // A changed text must repaint the viewport, which QTRY_VERIFY waits for.
    t->setText(QStringLiteral("12:01"));
    QTRY_VERIFY(counter.paints > 0);
    QCOMPARE(t->getText(), QStringLiteral("12:01"));
}

// A text item draws exactly what QPainter::drawText draws of its text, box and flags with
// its font and pen, whichever way it lays the text out.
void tst_TextObject::drawsAsQPainterDrawText_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<qreal>("scale");

    // mixed holds Latin letters, a run of non-ASCII characters and digits. The "from the right"
    // row uses mixed.mid(4), which drops the leading "abc ".
    const QString mixed = QStringLiteral("abc ") + QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d") + QStringLiteral(" 123");
    QTest::newRow("digits, free box") << "Text=\"123\" Size=\"12px\"" << 1.0;
    QTest::newRow("points, bold italic") << "Text=\"Hello world\" Size=\"9pt\" Weight=\"Bold\" Italic=\"true\"" << 1.0;
    QTest::newRow("ligatures, scaled") << "Text=\"ffi fl Wa\" Size=\"15px\"" << 1.5;
    QTest::newRow("mixed directions") << QStringLiteral("Text=\"%1\" Size=\"13px\"").arg(mixed) << 1.0;
    QTest::newRow("from the right") << QStringLiteral("Text=\"%1 \" Size=\"13px\" RectSize=\"150;20\" Flags=\"AlignRight\"").arg(mixed.mid(4)) << 1.0;
    QTest::newRow("trailing spaces, right") << "Text=\"ab   \" Size=\"12px\" RectSize=\"80;30\" Flags=\"AlignRight|AlignBottom\"" << 1.0;
    QTest::newRow("leading spaces, centred") << "Text=\"  ab\" Size=\"12px\" RectSize=\"81;31\" Flags=\"AlignHCenter|AlignVCenter\"" << 1.0;
    QTest::newRow("clipped by a small box") << "Text=\"clipped text\" Size=\"14px\" RectSize=\"30;8\" Flags=\"AlignHCenter|AlignVCenter\"" << 1.0;
    QTest::newRow("overflowing a small box") << "Text=\"overflowing\" Size=\"14px\" RectSize=\"30;8\" Flags=\"AlignRight|TextDontClip|TextSingleLine\"" << 1.0;
    QTest::newRow("wrapped") << "Text=\"a text that wraps\" Size=\"12px\" RectSize=\"40;60\" Flags=\"TextWordWrap\"" << 1.0;
    QTest::newRow("ampersand, no mnemonic") << "Text=\"a &amp; b\" Size=\"12px\"" << 1.0;
    QTest::newRow("underlined mnemonic") << "Text=\"&amp;File\" Size=\"12px\" Flags=\"TextShowMnemonic\"" << 1.0;
}

void tst_TextObject::drawsAsQPainterDrawText()
{
    QFETCH(QString, attributes);
    QFETCH(qreal, scale);

    KSText *t = loadText(attributes);
    QVERIFY(t);
    KSGraphicsSimpleTextItem *item = t->textItem;
    // Paints into a white 200 x 100 image with a half-pixel x offset and the row's scale. The same
    // transform applies to both the item's drawing and the reference drawing, so the two images
    // are comparable pixel for pixel.
    const auto draw = [&](const std::function<void(QPainter &)> &paint) {
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(10.5, 20);
        painter.scale(scale, scale);
        // Twice, so that what a first paint leaves behind is drawn with too.
        for (int i = 0; i < 2; ++i)
            paint(painter);
        return image;
    };
    // The item is painted with null option and widget, as the comparison needs only its own font,
    // pen, rectangle, flags and text.
    const QImage drawn = draw([&](QPainter &p) { item->paint(&p, nullptr, nullptr); });
    // The reference draws with the item's own fields and antialiasing hints. save and restore keep
    // the second of the two paints starting from the same painter state as the first.
    const QImage expected = draw([&](QPainter &p) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setFont(item->font);
        p.setPen(item->pen);
        p.drawText(item->textRect, item->textFlags, item->text);
        p.restore();
    });
    // The reference must differ from a blank image, so that an item drawing nothing cannot pass by
    // matching an empty reference.
    QVERIFY(expected != draw([](QPainter &) {})); // the text shows
    QCOMPARE(drawn, expected);
}

QTEST_MAIN(tst_TextObject)
#include "tst_TextObject.moc"
