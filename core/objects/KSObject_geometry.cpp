/*
 * Position, transform, visibility and size queries of an object's graphics item. Transform
 * operations write into the item's QTransform and record the requested angle, scale and shear in a
 * Matrix that the getters read. The Matrix is allocated on the first write. Every geometry change
 * invalidates the parent's size cache, which combines an object with its visible children for the
 * c-prefixed measures, such as the middle that a drop is centred on.
 */
#include "KSObject.h"

#include "KSObject_p.h"

#include <QGraphicsItem>
#include <QTransform>

// ---------------------------------------------------------------------------------------
// Geometry. Each operation acts on the item; an object without an item ignores it.

void KSObject::rotate(qreal angle)
{
    if (!item)
        return;
    Matrix &m = ownMatrix();
    // The turn is relative to the recorded angle and combined with the current transform: with 30
    // recorded, rotate(90) turns by 60 more. The axis is reset to the origin even if the earlier
    // rotation used a point.
    item->setTransform(QTransform().rotate(angle - m.rotationAngle), true);
    m.rotationAngle = angle;
    m.rotationAxis = QPoint(0, 0);
    InvalidateParentSizeCache();
}

void KSObject::rotate(qreal angle, int x, int y)
{
    if (!item)
        return;
    QTransform t = item->transform();
    t.translate(x, y);
    Matrix &m = ownMatrix();
    // The transform moves to the pivot, turns by the difference and moves back, so the item turns
    // about its own point (x, y).
    t.rotate(angle - m.rotationAngle, Qt::ZAxis);
    t.translate(-x, -y);
    item->setTransform(t);
    m.rotationAngle = angle;
    m.rotationAxis = QPoint(x, y);
    InvalidateParentSizeCache();
}

static QTransform withScale(const QTransform &t, qreal xs, qreal ys)
{
    // Only m11 and m22 are replaced; shear (m12, m21) and translation (m31, m32) are kept. The
    // diagonal that a rotation put there is overwritten.
    return QTransform(xs, t.m12(), t.m13(), t.m21(), ys, t.m23(), t.m31(), t.m32(), t.m33());
}

static QTransform withShear(const QTransform &t, qreal h, qreal v)
{
    // Only m12 and m21 are replaced; scale and translation are kept.
    return QTransform(t.m11(), h, t.m13(), v, t.m22(), t.m23(), t.m31(), t.m32(), t.m33());
}

void KSObject::scale(qreal xs, qreal ys)
{
    if (!item)
        return;
    item->setTransform(withScale(item->transform(), xs, ys));
    // The requested factors are recorded as given, not read back from the transform.
    ownMatrix().xScale = xs;
    ownMatrix().yScale = ys;
    InvalidateParentSizeCache();
}

void KSObject::scale(qreal xs, qreal ys, int x, int y)
{
    if (!item)
        return;
    QTransform t = item->transform();
    t.translate(x, y);
    // Same pivot scheme as rotate with a point: move to (x, y), replace the diagonal, move back.
    t = withScale(t, xs, ys);
    t.translate(-x, -y);
    item->setTransform(t);
    ownMatrix().xScale = xs;
    ownMatrix().yScale = ys;
    InvalidateParentSizeCache();
}

void KSObject::shear(qreal h, qreal v)
{
    if (!item)
        return;
    item->setTransform(withShear(item->transform(), h, v));
    ownMatrix().hShear = h;
    ownMatrix().vShear = v;
    InvalidateParentSizeCache();
}

void KSObject::shear(qreal h, qreal v, int x, int y)
{
    if (!item)
        return;
    QTransform t = item->transform();
    t.translate(x, y);
    t = withShear(t, h, v);
    t.translate(-x, -y);
    item->setTransform(t);
    ownMatrix().hShear = h;
    ownMatrix().vShear = v;
    InvalidateParentSizeCache();
}

// The other component comes from the recorded state: with vShear 0.2 recorded, setHShear(0.5)
// calls shear(0.5, 0.2).
void KSObject::setHShear(qreal h) { shear(h, vshear()); }
void KSObject::setVShear(qreal v) { shear(hshear(), v); }
void KSObject::setXScale(qreal xs) { scale(xs, yscale()); }
void KSObject::setYScale(qreal ys) { scale(xscale(), ys); }
qreal KSObject::angle() { return matrixState().rotationAngle; }
qreal KSObject::xscale() { return matrixState().xScale; }
qreal KSObject::yscale() { return matrixState().yScale; }
qreal KSObject::hshear() { return matrixState().hShear; }
qreal KSObject::vshear() { return matrixState().vShear; }
QPoint KSObject::getRotationAxis() { return matrixState().rotationAxis; }

const KSObject::Matrix &KSObject::matrixState() const
{
    // Objects never transformed allocate no Matrix and all read this one shared default.
    static const Matrix untransformed;
    return matrix ? *matrix : untransformed;
}

KSObject::Matrix &KSObject::ownMatrix()
{
    // Only writers reach this, so reading a value never allocates.
    if (!matrix)
        matrix = std::make_unique<Matrix>();
    return *matrix;
}

void KSObject::moveBy(int dx, int dy)
{
    if (!item)
        return;
    // Moving changes this object's offset within its parent, which feeds the parent's combined
    // size.
    item->moveBy(dx, dy);
    InvalidateParentSizeCache();
}

void KSObject::setPos(int x, int y)
{
    if (!item)
        return;
    item->setPos(x, y);
    InvalidateParentSizeCache();
}

void KSObject::setX(int x)
{
    if (!item)
        return;
    item->setPos(x, item->pos().y());
    InvalidateParentSizeCache();
}

void KSObject::setY(int y)
{
    if (!item)
        return;
    item->setPos(item->pos().x(), y);
    InvalidateParentSizeCache();
}

// The position is truncated toward zero: 12.7 gives 12.
int KSObject::x() { return item ? static_cast<int>(item->pos().x()) : 0; }
int KSObject::y() { return item ? static_cast<int>(item->pos().y()) : 0; }
qreal KSObject::getOpacity() { return item ? item->opacity() : 1.0; }

void KSObject::setOpacity(qreal op)
{
    if (item)
        item->setOpacity(op);
}

qreal KSObject::zValue() { return item ? item->zValue() : 0; }

void KSObject::setZValue(qreal z)
{
    if (item)
        item->setZValue(z);
}

bool KSObject::visible() { return item && item->isVisible(); }
bool KSObject::getVisible() { return visible(); }

void KSObject::setVisible(bool v)
{
    if (!item)
        return;
    InvalidateParentSizeCache();
    item->setVisible(v);
}

void KSObject::setAcceptHoverEvents(bool enabled)
{
    if (item)
        item->setAcceptHoverEvents(enabled);
}

bool KSObject::acceptHoverEvents() { return item && item->acceptHoverEvents(); }
// These are the item's untransformed bounding rect; the s-prefixed versions multiply by the
// recorded scale.
int KSObject::width() { return item ? static_cast<int>(item->boundingRect().width()) : 0; }
int KSObject::height() { return item ? static_cast<int>(item->boundingRect().height()) : 0; }
int KSObject::swidth()
{
    // The recorded xScale is used, not the item's transform: width 100 at xScale 1.5 gives 150.
    return static_cast<int>(static_cast<float>(width()) * static_cast<float>(matrixState().xScale));
}
int KSObject::sheight()
{
    return static_cast<int>(static_cast<float>(height()) * static_cast<float>(matrixState().yScale));
}

void KSObject::scaleToSize(int w, int h)
{
    const int ownWidth = width();
    const int ownHeight = height();
    // With no item, width and height are both 0; the zero test keeps the division defined. For
    // example, width 50 and w 100 give an x factor of 2.
    if (!item || ownWidth == 0 || ownHeight == 0)
        return;
    scale(static_cast<float>(w) / static_cast<float>(ownWidth), static_cast<float>(h) / static_cast<float>(ownHeight));
}

// ---------------------------------------------------------------------------------------
// Size cache: the combined size of the object and its visible children, kept until
// something below changes.

void KSObject::UpdateSizeCache()
{
    // The result stays cached until an invalidation from this object or from below clears the
    // flag.
    if (sizeCacheValid)
        return;
    const QRectF own = item ? item->boundingRect() : QRectF();
    sizeCacheRect = own;
    fullRect = own;
    // fullRect takes every child that has an item, visible or not, mapped through that child's
    // transform; sizeCacheRect takes only visible children, placed by their position.
    for (KSObject *child : qAsConst(children)) {
        QGraphicsItem *childItem = child->GetItem();
        if (childItem)
            fullRect = fullRect.united(childItem->mapRectToParent(childItem->boundingRect()));
        if (!child->visible())
            continue;
        child->UpdateSizeCache();
        const QRectF &c = child->sizeCacheRect;
        // For example, own rect 100×50 at the origin and a visible child at x 80 with cached width
        // 40 give right 120, so the width becomes 120.
        const qreal right = child->x() + c.width();
        if (sizeCacheRect.width() < right)
            sizeCacheRect.setWidth(right);
        const qreal bottom = child->y() + c.height();
        if (sizeCacheRect.height() < bottom)
            sizeCacheRect.setHeight(bottom);
        const int left = static_cast<int>(c.left()) + child->x();
        // The left edge moves only to negative offsets: a child at x -20 with cached left 0 moves
        // it to -20, while a positive offset never pulls it inward.
        if (sizeCacheRect.left() > left && left < 0)
            sizeCacheRect.setLeft(left);
        const int top = static_cast<int>(c.top()) + child->y();
        if (sizeCacheRect.top() > top && top < 0)
            sizeCacheRect.setTop(top);
    }
    sizeCacheValid = true;
}

void KSObject::InvalidateSizeCache()
{
    // Invalidation climbs ancestor by ancestor and stops below an ancestor whose item clips
    // children to its shape; a parent without an item does not stop the climb.
    sizeCacheValid = false;
    if (parent) {
        QGraphicsItem *parentItem = parent->GetItem();
        if (!parentItem || !(parentItem->flags() & QGraphicsItem::ItemClipsChildrenToShape))
            InvalidateParentSizeCache();
    }
}

void KSObject::InvalidateParentSizeCache()
{
    if (parent)
        parent->InvalidateSizeCache();
}

QRectF KSObject::fullBoundingRect()
{
    UpdateSizeCache();
    return fullRect;
}

int KSObject::cwidth()
{
    // An object that clips its children measures only its own item.
    if (clipsChildren)
        return item ? static_cast<int>(item->boundingRect().width()) : 0;
    UpdateSizeCache();
    return static_cast<int>(sizeCacheRect.width());
}

int KSObject::cheight()
{
    if (clipsChildren)
        return item ? static_cast<int>(item->boundingRect().height()) : 0;
    UpdateSizeCache();
    return static_cast<int>(sizeCacheRect.height());
}

int KSObject::cdx()
{
    if (clipsChildren)
        return 0;
    UpdateSizeCache();
    return static_cast<int>(sizeCacheRect.left());
}

int KSObject::cdy()
{
    if (clipsChildren)
        return 0;
    UpdateSizeCache();
    return static_cast<int>(sizeCacheRect.top());
}

int KSObject::scdx()
{
    if (clipsChildren)
        return 0;
    UpdateSizeCache();
    // The left offset is multiplied by the recorded xScale in float, then truncated.
    return static_cast<int>(static_cast<float>(sizeCacheRect.left()) * static_cast<float>(matrixState().xScale));
}

int KSObject::scdy()
{
    if (clipsChildren)
        return 0;
    UpdateSizeCache();
    return static_cast<int>(static_cast<float>(sizeCacheRect.top()) * static_cast<float>(matrixState().yScale));
}

int KSObject::scwidth()
{
    return static_cast<int>(static_cast<float>(cwidth()) * static_cast<float>(matrixState().xScale));
}
int KSObject::scheight()
{
    return static_cast<int>(static_cast<float>(cheight()) * static_cast<float>(matrixState().yScale));
}
// The middle is half the combined width plus the left offset: cwidth 120 and cdx -20 give 40.
// ObjectDropped subtracts it from the drop point.
int KSObject::cmiddleX() { return (cwidth() >> 1) + cdx(); }
int KSObject::cmiddleY() { return (cheight() >> 1) + cdy(); }
// The combined width plus the left offset gives the right edge in the object's coordinates.
int KSObject::cpwidth() { return cwidth() + cdx(); }
int KSObject::cpheight() { return cheight() + cdy(); }
