#pragma once

#include <QColor>
#include <QList>

#include "KSObject.h"

class QBrush;
class QPen;

// Element Shape: a line, rectangle, rounded rectangle, ellipse or polygon drawn by one
// graphics item, outlined with a pen and optionally filled with a solid colour or a
// two-colour linear gradient. setValues rebuilds the item from new coordinates.
class KESTROCORE_EXPORT KSShape : public KSObject
{
    Q_OBJECT
public:
    explicit KSShape(RenderEngine *engine);
    ~KSShape() override;

    QGraphicsItem *GetItem() override;
    void BeginLoadFromXML(const OutsideXmlAttributes &attributes) override;
    void scheduleForRemoval() override;

    // Builds the item anew from values (coordinates by type), keeping only the old
    // item's opacity and the child objects' items.
    void setValues(QList<int> &values);
    // Give the current item another fill or outline; the shape's colours stay, so a later
    // setValues builds the fill and pen from them again.
    void setBrush(QBrush &brush);
    void setPen(QPen &pen);

    QGraphicsItem *shapeItem = nullptr;          // owned; null for an unknown type
    QString type = QStringLiteral("Rectangle"); // Line, Rectangle, RoundedRectangle, Ellipse or Polygon
    int cacheMode = 0;                          // a QGraphicsItem::CacheMode
    QColor fillColor = Qt::black;               // solid fill, or the gradient's start
    QColor lineColor = Qt::black;               // outline
    QColor endColor = Qt::white;                // the gradient's end
    bool gradient = false;                      // fill with a linear gradient
    bool filled = false;                        // a fill colour was given
    int lineWidth = 1;
    int cornerRadius = 25;
    int gradientX1 = 0;                         // the gradient's vector
    int gradientY1 = 0;
    int gradientX2 = 10;
    int gradientY2 = 0;
    QList<int> values;                          // the coordinates, by type
};
