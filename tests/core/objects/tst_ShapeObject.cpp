/*
 * Checks the shape object: each test loads one Shape element at (10, 10) into a fresh fixture and
 * then inspects it. Most checks render the scene to an image and sample pixels or the painted
 * area. Others read the parsed values, the graphics item built for each type, and the rebuild that
 * setValues causes. The last checks cover how setBrush and setPen differ from the stored colours,
 * and the cache mode passed to the item.
 */
#include "DrawableFixture.h"
#include "KSGraphicEventObjectBase.h"
#include "KSGraphicsLineItem.h"
#include "KSShape.h"

#include <QBrush>
#include <QGraphicsItem>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QPen>
#include <QtTest>

class tst_ShapeObject : public QObject
{
    Q_OBJECT

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void renders_data();
    void renders();
    void ellipseOutlineIsAntialiased();
    void drawnAntialiasedLeavingThePainter_data();
    void drawnAntialiasedLeavingThePainter();
    void valuesParsed_data();
    void valuesParsed();
    void tooFewValuesDrawNothing_data();
    void tooFewValuesDrawNothing();
    void unknownTypeHasNoItem();
    void setValuesRebuildsKeepingOpacityAndChildren();
    void brushAndPenLeaveShapeColours();
    void cacheMode_data();
    void cacheMode();

private:
    // Attributes and child content go into the Shape element; the file loads as "w", so the shape
    // is "w.s". qobject_cast yields null if the object found is not a KSShape.
    KSShape *loadShape(const QString &attributes, const QString &content = QString())
    {
        fx.load(QStringLiteral("s.xml"),
                QStringLiteral("<Root><Shape Id=\"s\" X=\"10\" Y=\"10\" %1>%2</Shape></Root>").arg(attributes, content),
                QStringLiteral("w"));
        return qobject_cast<KSShape *>(fx.find(QStringLiteral("w.s")));
    }

    ObjectFixture fx;
};

// Each row draws one shape at (10, 10) and samples two scene pixels.
void tst_ShapeObject::renders_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QPoint>("p1");
    QTest::addColumn<QColor>("c1");
    QTest::addColumn<QPoint>("p2");
    QTest::addColumn<QColor>("c2");

    const QColor white(Qt::white);
    // A 30 × 10 rectangle spans x 10..40, so (25, 15) is inside and (45, 15) is outside on white.
    QTest::newRow("solid fill")
        << "Values=\"0;0;30;10\" FillColor=\"00FF00\"" << QPoint(25, 15) << QColor(Qt::green) << QPoint(45, 15) << white;
    // (10, 20) lies on the left edge, where a 4-wide outline in black is drawn when no line colour
    // is given.
    QTest::newRow("outline round the fill")
        << "Values=\"0;0;30;20\" FillColor=\"00FF00\" LineWidth=\"4\"" << QPoint(10, 20) << QColor(Qt::black)
        << QPoint(25, 20) << QColor(Qt::green);
    // Without a fill colour the inside stays white while the edge at x 10 is drawn.
    QTest::newRow("no fill without a colour")
        << "Type=\"Rectangle\" Values=\"0;0;60;30\" LineWidth=\"2\"" << QPoint(40, 25) << white << QPoint(10, 25)
        << QColor(Qt::black);
    QTest::newRow("gradient along the default vector")
        << "Values=\"0;0;100;20\" FillPattern=\"LinearGradient\" StartColor=\"FF0000\" EndColor=\"0000FF\""
        << QPoint(60, 20) << QColor(Qt::blue) << QPoint(100, 20) << QColor(Qt::blue);
    // With the vector along the top, x 12 is near the start colour and x 108 (10 + 98) is near the
    // end colour.
    QTest::newRow("gradient along a given vector")
        << "Values=\"0;0;100;20\" GradientVector=\"0;0;100;0\" StartColor=\"FF0000\" EndColor=\"0000FF\""
        << QPoint(12, 20) << QColor(Qt::red) << QPoint(108, 20) << QColor(Qt::blue);
    // A vector and a pattern without start or end colours leave the shape unfilled.
    QTest::newRow("gradient vector without a colour: no fill")
        << "Values=\"0;0;100;20\" GradientVector=\"0;0;100;0\" FillPattern=\"LinearGradient\"" << QPoint(60, 20)
        << white << QPoint(30, 20) << white;
    // The triangle's corners are (10, 10), (50, 10) and (10, 50); (18, 18) is inside it, (45, 45)
    // is beyond the long side.
    QTest::newRow("polygon")
        << "Type=\"Polygon\" Values=\"0;0;40;0;0;40\" FillColor=\"0000FF\"" << QPoint(18, 18) << QColor(Qt::blue)
        << QPoint(45, 45) << white;
    // The line runs from (10, 10) to (50, 50) in red, and its fill colour paints nothing.
    QTest::newRow("line")
        << "Type=\"Line\" Values=\"0;0;40;40\" LineWidth=\"4\" LineColor=\"FF0000\" FillColor=\"00FF00\""
        << QPoint(30, 30) << QColor(Qt::red) << QPoint(42, 20) << white;
    // The 15-pixel corner radius cuts off the corner pixel (11, 11), which stays white despite the
    // fill.
    QTest::newRow("rounded corners")
        << "Type=\"RoundedRectangle\" Values=\"0;0;60;40\" CornerRadius=\"15\" FillColor=\"00FF00\" LineColor=\"00FF00\""
        << QPoint(40, 30) << QColor(Qt::green) << QPoint(11, 11) << white;
    // Red at alpha 0x80 over white blends to about (255, 127, 127).
    QTest::newRow("half-transparent outline")
        << "Values=\"0;0;30;30\" LineWidth=\"4\" LineColor=\"FF000080\"" << QPoint(10, 25) << QColor(255, 127, 127)
        << QPoint(25, 25) << white;
    // The values become 10, 20, 30, 40, so the rectangle spans x 20..50 and y 30..70 and covers
    // (35, 50) but not (15, 25).
    QTest::newRow("empty part of Values skipped")
        << "Values=\"10;;20;30;40\" FillColor=\"0000FF\"" << QPoint(35, 50) << QColor(Qt::blue) << QPoint(15, 25)
        << white;
}

void tst_ShapeObject::renders()
{
    QFETCH(QString, attributes);
    QFETCH(QPoint, p1);
    QFETCH(QColor, c1);
    QFETCH(QPoint, p2);
    QFETCH(QColor, c2);

    QVERIFY(loadShape(attributes));
    const QImage image = renderScene(fx);
    // On failure the message shows the colour actually found, as ARGB hex.
    QVERIFY2(near(image.pixelColor(p1), c1, 24), qPrintable(image.pixelColor(p1).name(QColor::HexArgb)));
    QVERIFY2(near(image.pixelColor(p2), c2, 24), qPrintable(image.pixelColor(p2).name(QColor::HexArgb)));
}

void tst_ShapeObject::ellipseOutlineIsAntialiased()
{
    KSShape *s = loadShape(QStringLiteral("Type=\"Ellipse\" Values=\"0;0;40;20\""));
    QVERIFY(s);
    const QImage image = renderScene(fx);
    const QRect area = paintedArea(image);
    // A 40 x 20 outline at (10, 10), half a pen width either side.
    QVERIFY2(qAbs(area.left() - 10) <= 1 && qAbs(area.right() - 50) <= 1, qPrintable(QString::number(area.width())));
    QVERIFY2(qAbs(area.top() - 10) <= 1 && qAbs(area.bottom() - 30) <= 1, qPrintable(QString::number(area.height())));
    // (30, 20) is the ellipse's centre, left white because no fill was given.
    QCOMPARE(image.pixelColor(30, 20), QColor(Qt::white)); // no fill
    // Equal red and green strictly between 0 and 255 along the top row marks a partly covered
    // pixel of the black outline, showing it was smoothed.
    bool grey = false;
    for (int x = 10; x <= 50 && !grey; ++x) {
        const QColor c = image.pixelColor(x, 10);
        grey = c.red() == c.green() && c.red() > 0 && c.red() < 255;
    }
    QVERIFY(grey);
}

// Every kind of shape draws antialiased, turned or not, whatever the painter's own hint, and
// hands the painter back with its hint as it was: items drawn after it are not smoothed
// by mistake. The pixels are those of Qt's own item drawn with the hint on.
void tst_ShapeObject::drawnAntialiasedLeavingThePainter_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("angle");
    QTest::newRow("rectangle") << "Values=\"0;0;30;20\" FillColor=\"00FF00\"" << 0;
    QTest::newRow("turned rectangle") << "Values=\"0;0;30;20\" FillColor=\"00FF00\" LineColor=\"333333\"" << 33;
    QTest::newRow("ellipse") << "Type=\"Ellipse\" Values=\"0;0;40;20\" FillColor=\"0000FF\"" << 10;
    QTest::newRow("polygon") << "Type=\"Polygon\" Values=\"0;0;40;0;0;40\" FillColor=\"0000FF\"" << 0;
    QTest::newRow("line") << "Type=\"Line\" Values=\"0;0;40;30\" LineWidth=\"3\"" << 0;
    QTest::newRow("rounded corners")
        << "Type=\"RoundedRectangle\" Values=\"0;0;60;40\" CornerRadius=\"15\" FillColor=\"00FF00\"" << 20;
}

void tst_ShapeObject::drawnAntialiasedLeavingThePainter()
{
    QFETCH(QString, attributes);
    QFETCH(int, angle);

    KSShape *s = loadShape(attributes);
    QVERIFY(s && s->GetItem());
    // Turning the shape checks antialiasing on a transformed item too.
    s->rotate(angle, 10, 10);

    const auto draw = [this](bool antialiased) {
        QImage image(240, 320, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, antialiased);
        fx.engine->scene.render(&painter, QRectF(0, 0, 240, 320), QRectF(0, 0, 240, 320));
        return image;
    };
    // Identical images with the painter's hint on and off show that the shape turns antialiasing
    // on for itself.
    const QImage smoothed = draw(true);
    QCOMPARE(draw(false), smoothed);
    // A valid painted area keeps two blank images from passing the comparison.
    QVERIFY(paintedArea(smoothed).isValid());

    QImage scratch(100, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    QStyleOptionGraphicsItem option;
    // Painting the item directly with each hint in turn checks that the painter's hint comes back
    // as it was set.
    for (const bool hint : {false, true}) {
        painter.setRenderHint(QPainter::Antialiasing, hint);
        s->GetItem()->paint(&painter, &option, nullptr);
        QCOMPARE(painter.testRenderHint(QPainter::Antialiasing), hint);
    }
}

void tst_ShapeObject::valuesParsed_data()
{
    QTest::addColumn<QString>("values");
    QTest::addColumn<QList<int>>("parsed");

    QTest::newRow("empty part skipped") << "10;;20;30;40" << QList<int>{10, 20, 30, 40};
    // A part that is not a whole number, like "x" or "4.5", becomes 0 but keeps its place, unlike
    // an empty part.
    QTest::newRow("part that is no number") << "1;x;3;4.5" << QList<int>{1, 0, 3, 0};
    QTest::newRow("negative") << "-5;-6;7;8" << QList<int>{-5, -6, 7, 8};
    // Surrounding spaces, a plus sign and a leading zero are accepted, and "-0" gives 0.
    QTest::newRow("spaces, signs, leading zeros") << " 7; +8 ;09;-0" << QList<int>{7, 8, 9, 0};
    // 2147483648 and 123456789012 overflow int and become 0, while INT_MIN itself is kept.
    QTest::newRow("at the ends of int and beyond") << "2147483647;2147483648;-2147483648;123456789012"
                                                   << QList<int>{2147483647, 0, -2147483647 - 1, 0};
    QTest::newRow("lone minus") << "-;5;6;7" << QList<int>{0, 5, 6, 7};
}

void tst_ShapeObject::valuesParsed()
{
    QFETCH(QString, values);
    QFETCH(QList<int>, parsed);

    KSShape *s = loadShape(QStringLiteral("Values=\"%1\"").arg(values));
    QVERIFY(s);
    QCOMPARE(s->values, parsed);
}

void tst_ShapeObject::tooFewValuesDrawNothing_data()
{
    QTest::addColumn<QString>("attributes");

    QTest::newRow("no Values") << "";
    QTest::newRow("rectangle with three") << "Type=\"Rectangle\" Values=\"0;0;30\"";
    QTest::newRow("rounded rectangle with two") << "Type=\"RoundedRectangle\" Values=\"5;5\"";
    QTest::newRow("ellipse with none") << "Type=\"Ellipse\" Values=\"\"";
    QTest::newRow("line with three") << "Type=\"Line\" Values=\"1;2;30\"";
    QTest::newRow("polygon with half a point") << "Type=\"Polygon\" Values=\"5\"";
}

void tst_ShapeObject::tooFewValuesDrawNothing()
{
    QFETCH(QString, attributes);

    // A fill and a line width are added so that anything the item drew would show.
    KSShape *s = loadShape(attributes + QStringLiteral(" FillColor=\"00FF00\" LineWidth=\"3\""));
    QVERIFY(s);
    // An item is still made; it just paints nothing with too few values.
    QVERIFY(s->GetItem());
    QVERIFY(paintedArea(renderScene(fx)).isNull());
}

void tst_ShapeObject::unknownTypeHasNoItem()
{
    // An unknown type builds no graphics item at all.
    KSShape *s = loadShape(QStringLiteral("Type=\"Star\" Values=\"0;0;30;30\" FillColor=\"00FF00\" Angle=\"30\""));
    QVERIFY(s);
    QVERIFY(!s->GetItem());
    s->setPos(5, 5);
    s->rotate(45, 2, 2);
    s->scale(2, 2);
    s->shear(0.5, 0.5);
    s->setVisible(false);
    s->setOpacity(0.5);
    // With no item the object reports zero for its position and sizes, whatever calls came before.
    QCOMPARE(s->x(), 0);
    QCOMPARE(s->width(), 0);
    QCOMPARE(s->cwidth(), 0);
    QList<int> values{0, 0, 10, 10};
    s->setValues(values);
    QBrush brush(Qt::red);
    s->setBrush(brush);
    QPen pen(Qt::red);
    s->setPen(pen);
    // setValues, setBrush and setPen do not create an item for the unknown type either.
    QVERIFY(!s->GetItem());
    QVERIFY(paintedArea(renderScene(fx)).isNull());
}

void tst_ShapeObject::setValuesRebuildsKeepingOpacityAndChildren()
{
    KSShape *s = loadShape(QStringLiteral("Values=\"0;0;30;30\" FillColor=\"00FF00\" Opacity=\"0.5\""),
                           QStringLiteral("<Box Id=\"b\" X=\"100\" Size=\"10;10\" Color=\"#0000ff\"/>"));
    QVERIFY(s);
    auto *box = static_cast<TestBox *>(fx.find(QStringLiteral("w.s.b")));
    QVERIFY(box);
    QGraphicsItem *old = s->GetItem();
    // Before the rebuild the child box's item hangs under the shape's item.
    QCOMPARE(box->rectItem->parentItem(), old);

    QList<int> values{0, 0, 50, 20};
    // New values replace the shape's graphics item with a new one.
    s->setValues(values);
    QGraphicsItem *rebuilt = s->GetItem();
    QVERIFY(rebuilt);
    QCOMPARE(s->item, rebuilt);
    QCOMPARE(rebuilt->opacity(), 0.5);
    QCOMPARE(rebuilt->pos(), QPointF(0, 0)); // a new item starts at its parent's origin
    QCOMPARE(s->values, values);
    QCOMPARE(box->rectItem->parentItem(), rebuilt); // the child object's item moved over
    // The child box at x 100 with width 10 makes the cached width reach at least 110.
    QVERIFY(s->cwidth() >= 110);                     // the cache saw the change
    // Presses and drags reach the object through the new item's event base.
    QVERIFY(s->eventItem);
    QCOMPARE(s->eventItem, KSGraphicEventObjectBase::fromItem(rebuilt));
    // A drag on all axes sets the new event base's flags, and stopDrag clears them, so events go
    // through the rebuilt item.
    s->BeginDrag(s, QPointF(20, 20), false, false, true, false, KSObject::All);
    QVERIFY(s->eventItem->dragFlags != 0);
    s->stopDrag(false);
    QCOMPARE(s->eventItem->dragFlags, 0);

    const QImage image = renderScene(fx);
    // With the new item at the origin, the 50 × 20 rectangle covers (40, 10), drawn at opacity 0.5
    // over white.
    QVERIFY(near(image.pixelColor(40, 10), QColor(127, 255, 127), 4)); // half-transparent green
    // The child box sits at 100..110, 0..10 under the new item, and its blue is halved by the
    // parent's opacity.
    QVERIFY(near(image.pixelColor(105, 5), QColor(127, 127, 255), 4)); // the child, through the opacity

    // Flushing deferred deletes after removing the window shows that the rebuilt item and its
    // child leave the scene with it.
    fx.engine->Remove(fx.find(QStringLiteral("w")), false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(paintedArea(renderScene(fx)).isNull());
}

void tst_ShapeObject::brushAndPenLeaveShapeColours()
{
    KSShape *s = loadShape(QStringLiteral("Values=\"0;0;30;30\" FillColor=\"00FF00\""));
    QVERIFY(s);
    QBrush red(Qt::red);
    // setBrush changes only what is drawn; the fillColor field keeps green.
    s->setBrush(red);
    QCOMPARE(renderScene(fx).pixelColor(25, 25), QColor(Qt::red));
    QCOMPARE(s->fillColor, QColor(Qt::green));
    QList<int> values = s->values;
    // A rebuild draws from fillColor again, so the red brush is lost.
    s->setValues(values);
    QCOMPARE(renderScene(fx).pixelColor(25, 25), QColor(Qt::green));

    // The first window is removed and deleted before a second one loads under the same name.
    fx.engine->Remove(fx.find(QStringLiteral("w")), false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    s = loadShape(QStringLiteral("Type=\"Line\" Values=\"0;0;40;0\" LineWidth=\"4\""));
    QVERIFY(s);
    auto *line = qgraphicsitem_cast<KSGraphicsLineItem *>(s->GetItem());
    QVERIFY(line);
    const QPen before = line->pen();
    // The line item's pen must be unchanged after setBrush.
    s->setBrush(red); // a line takes no brush
    QCOMPARE(line->pen(), before);
    QPen bluePen(Qt::blue, 4);
    s->setPen(bluePen);
    // The line runs along y 10 from x 10 to 50, now blue; lineColor keeps its default black.
    QCOMPARE(renderScene(fx).pixelColor(30, 10), QColor(Qt::blue));
    QCOMPARE(s->lineColor, QColor(Qt::black));
}

void tst_ShapeObject::cacheMode_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("mode");

    QTest::newRow("absent") << "" << int(QGraphicsItem::NoCache);
    QTest::newRow("item coordinates") << "CacheMode=\"ItemCoordinateCache\"" << int(QGraphicsItem::ItemCoordinateCache);
    QTest::newRow("device coordinates")
        << "CacheMode=\"DeviceCoordinateCache\"" << int(QGraphicsItem::DeviceCoordinateCache);
    // An unrecognised cache mode name falls back to no cache.
    QTest::newRow("unknown value") << "CacheMode=\"Fast\"" << int(QGraphicsItem::NoCache);
}

void tst_ShapeObject::cacheMode()
{
    QFETCH(QString, attributes);
    QFETCH(int, mode);

    KSShape *s = loadShape(QStringLiteral("Values=\"0;0;30;30\" FillColor=\"00FF00\" ") + attributes);
    QVERIFY(s);
    // The cache mode is stored on the object and also set on its graphics item.
    QCOMPARE(s->cacheMode, mode);
    QCOMPARE(int(s->GetItem()->cacheMode()), mode);
    // Cached or not, the shape draws the same.
    QCOMPARE(renderScene(fx).pixelColor(25, 25), QColor(Qt::green));
}

QTEST_MAIN(tst_ShapeObject)
#include "tst_ShapeObject.moc"
