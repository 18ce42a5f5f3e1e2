/*
 * Turns a shape's XML attributes into one graphics item. BeginLoadFromXML collects the type,
 * colours, pen width, corner radius, gradient and coordinates into fields, then hands the
 * coordinates to setValues. setValues discards any existing item and builds a new one of the kind
 * named by `type`, carrying over the old item's opacity and its child items. setBrush and setPen
 * restyle the current item in place without touching the stored colours. The destructor and
 * scheduleForRemoval deal with the item, which the shape owns and also publishes through `item`
 * and `eventItem`.
 */
#include "KSShape.h"

#include "KSColorText_p.h"
#include "KSGraphicEventObjectBase.h"
#include "KSGraphicsEllipseItem.h"
#include "KSGraphicsLineItem.h"
#include "KSGraphicsPolygonItem.h"
#include "KSGraphicsRectItem.h"
#include "KSGraphicsRoundedRectItem.h"
#include "KSItemLifetime_p.h"
#include "KSNumberText_p.h"
#include "KSSharedStyles_p.h"
#include "RenderEngine.h"

#include <QBrush>
#include <QLinearGradient>
#include <QPen>
#include <QPolygonF>
#include "OutsideXmlAttributes.h"

KSShape::KSShape(RenderEngine *engine) : KSObject(engine) {}

KSShape::~KSShape()
{
    // The child items belong to the child objects, so they are detached first; deleting the shape
    // item would otherwise delete them along with it.
    ksReleaseChildItems(shapeItem);
    delete shapeItem;
    shapeItem = nullptr;
    // `item` points at the same object as shapeItem (setValues sets it so), so it is cleared as
    // well to avoid leaving it dangling.
    item = nullptr;
}

QGraphicsItem *KSShape::GetItem()
{
    return shapeItem;
}

// The kept type: one of the known names shares that name's static text, anything else is
// kept without the room the reader's string has to grow.
static QString typeName(const QString &value)
{
    static const QString known[] = {QStringLiteral("Rectangle"), QStringLiteral("Line"),
                                    QStringLiteral("RoundedRectangle"), QStringLiteral("Ellipse"),
                                    QStringLiteral("Polygon")};
    for (const QString &name : known) {
        if (value == name)
            return name;
    }
    QString kept = value;
    kept.squeeze();
    return kept;
}

// Coordinates are only collected in the loop and applied once after it, so colour and gradient
// attributes that come after Values still shape the first item. With no Values attribute,
// setValues gets an empty list and builds an empty figure.
void KSShape::BeginLoadFromXML(const OutsideXmlAttributes &attributes)
{
    QList<int> read;
    for (int i = 0; i < attributes.count(); ++i) {
        const QString &name = attributes.localName(i);
        const QString &value = attributes.value(i);
        if (name == QLatin1String("Type")) {
            type = typeName(value);
        } else if (name == QLatin1String("CacheMode")) {
            // Any other name leaves cacheMode unchanged, so it stays 0 (no cache) unless set
            // earlier.
            if (value == QLatin1String("ItemCoordinateCache"))
                cacheMode = QGraphicsItem::ItemCoordinateCache;
            else if (value == QLatin1String("DeviceCoordinateCache"))
                cacheMode = QGraphicsItem::DeviceCoordinateCache;
        } else if (name == QLatin1String("LineWidth")) {
            lineWidth = ksReadInt(value);
        } else if (name == QLatin1String("CornerRadius")) {
            cornerRadius = ksReadInt(value);
        } else if (name == QLatin1String("FillPattern")) {
            // The last of FillPattern and GradientVector wins: a GradientVector followed by
            // FillPattern="Solid" turns the gradient off again.
            gradient = value == QLatin1String("LinearGradient");
        } else if (name == QLatin1String("Values")) {
            read = ksReadIntList(value);
        } else if (name == QLatin1String("FillColor") || name == QLatin1String("StartColor")) {
            // Without any fill or end colour the brush stays empty at build time, so the figure
            // shows only its outline.
            fillColor = ksColorFromText(value);
            filled = true;
        } else if (name == QLatin1String("EndColor")) {
            endColor = ksColorFromText(value);
            filled = true;
        } else if (name == QLatin1String("LineColor")) {
            lineColor = ksColorFromText(value);
        } else if (name == QLatin1String("GradientVector")) {
            gradient = true;
            // A vector needs all four numbers; with fewer the default one stays.
            const QList<int> v = ksReadIntList(value);
            if (v.size() >= 4) {
                gradientX1 = v.at(0);
                gradientY1 = v.at(1);
                gradientX2 = v.at(2);
                gradientY2 = v.at(3);
            }
        }
    }
    setValues(read);
}

void KSShape::scheduleForRemoval()
{
    // The item leaves the scene at once, so it stops showing while the base class handles the
    // object's own removal.
    ksTakeOutOfScene(shapeItem);
    KSObject::scheduleForRemoval();
}

// Coordinates that are missing for the type make an empty figure: x, y, width and height
// (or the line's two ends) need four values, a polygon takes the complete pairs only.
static QRectF rectFrom(const QList<int> &v)
{
    return v.size() >= 4 ? QRectF(v.at(0), v.at(1), v.at(2), v.at(3)) : QRectF();
}

void KSShape::setValues(QList<int> &newValues)
{
    // A first build has no old item to copy from, so it starts fully opaque.
    qreal opacity = 1.0;
    // The child objects' items move over to the new item; they are not ours to delete.
    QList<QGraphicsItem *> childItems;
    if (shapeItem) {
        opacity = shapeItem->opacity();
        // The list is taken before the release below detaches the children from the old item.
        childItems = shapeItem->childItems();
        ksReleaseChildItems(shapeItem);
        ksTakeOutOfScene(shapeItem);
        delete shapeItem;
        shapeItem = nullptr;
        item = nullptr;
        // Presses, drags and drops reach the object through its item's event base, which
        // went with the old item.
        eventItem = nullptr;
    }
    values = newValues;

    QBrush brush;
    if (filled) {
        if (gradient) {
            // The vector is in item coordinates, and Qt pads beyond its ends. With the default
            // (0,0)-(10,0), a 100-wide rectangle blends from fillColor to endColor over its first
            // 10 pixels and shows endColor for the rest.
            QLinearGradient linear(gradientX1, gradientY1, gradientX2, gradientY2);
            linear.setColorAt(0, fillColor);
            linear.setColorAt(1, endColor);
            brush = QBrush(linear);
        } else {
            brush = ksSharedBrush(fillColor);
        }
    }
    const QPen pen = ksSharedPen(lineColor, lineWidth);

    // A child shape's item enters the scene through its parent item; only a shape without a parent
    // is added to the engine's scene directly, further down.
    QGraphicsItem *parentItem = parent ? parent->GetItem() : nullptr;
    if (type == QLatin1String("Line")) {
        auto *line = new KSGraphicsLineItem(this, parentItem);
        // A line without its two ends draws nothing (a pen would leave a dot of its cap).
        if (values.size() >= 4) {
            line->setLine(values.at(0), values.at(1), values.at(2), values.at(3));
            line->setPen(pen);
        } else {
            line->setPen(Qt::NoPen);
        }
        shapeItem = line;
    } else if (type == QLatin1String("Rectangle")) {
        auto *rect = new KSGraphicsRectItem(this, parentItem);
        rect->setRect(rectFrom(values));
        rect->setBrush(brush);
        rect->setPen(pen);
        shapeItem = rect;
    } else if (type == QLatin1String("RoundedRectangle")) {
        // This item takes an integer rectangle and exposes brush and pen as plain fields rather
        // than setters.
        auto *rounded = new KSGraphicsRoundedRectItem(this, rectFrom(values).toRect(), cornerRadius, parentItem);
        rounded->brush = brush;
        rounded->pen = pen;
        shapeItem = rounded;
    } else if (type == QLatin1String("Ellipse")) {
        auto *ellipse = new KSGraphicsEllipseItem(this, parentItem);
        ellipse->setRect(rectFrom(values));
        ellipse->setBrush(brush);
        ellipse->setPen(pen);
        shapeItem = ellipse;
    } else if (type == QLatin1String("Polygon")) {
        QPolygonF polygon;
        // Only complete pairs become points: five values give two points, and the fifth value is
        // dropped.
        for (int i = 0; i + 1 < values.size(); i += 2)
            polygon << QPointF(values.at(i), values.at(i + 1));
        auto *shape = new KSGraphicsPolygonItem(this, parentItem);
        shape->setPolygon(polygon);
        shape->setBrush(brush);
        shape->setPen(pen);
        shapeItem = shape;
    }
    // The teardown above has already cleared item and eventItem, so both stay null.
    if (!shapeItem)
        return; // an unknown type draws nothing and has no item

    if (!parentItem && engine)
        engine->scene.addItem(shapeItem);
    // 0 is QGraphicsItem::NoCache, which every new item already has.
    if (cacheMode != 0)
        shapeItem->setCacheMode(static_cast<QGraphicsItem::CacheMode>(cacheMode));
    shapeItem->setOpacity(opacity);
    for (QGraphicsItem *child : qAsConst(childItems))
        child->setParentItem(shapeItem);
    item = shapeItem;
    // The new item's event base has to be looked up again so that presses, drags and drops reach
    // this object once more.
    eventItem = KSGraphicEventObjectBase::fromItem(shapeItem);
    // The size depends on the new geometry, so any cached size is stale.
    InvalidateSizeCache();
}

void KSShape::setBrush(QBrush &brush)
{
    if (!shapeItem)
        return;
    // The item's real kind is found through its type(), so the cast matches the class that
    // setValues created for `type`.
    if (auto *rounded = qgraphicsitem_cast<KSGraphicsRoundedRectItem *>(shapeItem))
        rounded->brush = brush;
    else if (auto *rect = qgraphicsitem_cast<KSGraphicsRectItem *>(shapeItem))
        rect->setBrush(brush);
    else if (auto *ellipse = qgraphicsitem_cast<KSGraphicsEllipseItem *>(shapeItem))
        ellipse->setBrush(brush);
    else if (auto *polygon = qgraphicsitem_cast<KSGraphicsPolygonItem *>(shapeItem))
        polygon->setBrush(brush);
    // A line takes no brush.
    shapeItem->update();
}

void KSShape::setPen(QPen &pen)
{
    if (!shapeItem)
        return;
    if (auto *rounded = qgraphicsitem_cast<KSGraphicsRoundedRectItem *>(shapeItem))
        rounded->pen = pen;
    else if (auto *line = qgraphicsitem_cast<KSGraphicsLineItem *>(shapeItem))
        line->setPen(pen);
    else if (auto *rect = qgraphicsitem_cast<KSGraphicsRectItem *>(shapeItem))
        rect->setPen(pen);
    else if (auto *ellipse = qgraphicsitem_cast<KSGraphicsEllipseItem *>(shapeItem))
        ellipse->setPen(pen);
    else if (auto *polygon = qgraphicsitem_cast<KSGraphicsPolygonItem *>(shapeItem))
        polygon->setPen(pen);
    // As with setBrush, assigning the rounded rectangle's pen field triggers no repaint, so the
    // item is repainted here for every type.
    shapeItem->update();
}
