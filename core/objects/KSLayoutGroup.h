#pragma once

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSizeF>

#include "KSObject.h"

class KSQGroupGraphicsItem;
class QGraphicsSceneMouseEvent;
class QSize;

// Element LayoutGroup: a strip that places its children itself, one after the other along
// a vertical or horizontal axis, with a gap before and between them, margins at both ends
// and a rule for the position across the strip. Its rectangle grows along the axis with
// the content, never below the minimum size. A child can be dragged out of the strip
// sideways; objects dropped on it (and objects given to AddItem) join it as icons at the
// drop point; taps on objects loaded into it reach their "onMouseUp". The widget manager
// builds its widgets bar on it.
class KESTROCORE_EXPORT KSLayoutGroup : public KSObject
{
    Q_OBJECT
public:
    // The axis of a strip (and of a carousel).
    enum ChildLayoutMode { Vertical = 1, Horizontal = 2 };
    // The long edge the items keep to when they are not centred: the left edge of a
    // vertical strip or the top edge of a horizontal one, or the opposite edge.
    enum Margin { LeftOrBottom = 1, RightOrTop = 2 };

    explicit KSLayoutGroup(RenderEngine *engine);
    ~KSLayoutGroup() override;

    QGraphicsItem *GetItem() override;
    void BeginLoadFromXML(const OutsideXmlAttributes &attributes) override;
    void ChildInserted(KSObject *child) override;
    void ChildRemoved(KSObject *child) override;
    void scheduleForRemoval() override;

    ChildLayoutMode layout() const { return layoutMode; }
    // Changes the axis and re-stacks the items along it; the rectangle is left as it is.
    void setLayout(ChildLayoutMode mode);
    int itemDistance() const { return distance; }
    void setItemDistance(int d) { distance = d; }
    int itemMargin() const { return edgeMargin; }
    void setItemMargin(int m) { edgeMargin = m; }
    Margin margin() const { return marginMode; }
    void setMargin(Margin m) { marginMode = m; }
    // The minimum size becomes the strip's rectangle (and so its breadth); the length then
    // grows to the content.
    void setMinimumSize(QSize &size);
    // Takes `object` in exactly as a drop at `point` would.
    void AddItem(KSObject *object, QPointF point);

public slots:
    void setMinimumSize(int w, int h);
    // Prepares (without starting) a move of the strip that brings the child nearest to
    // the point to it; fixed-size strips only. Returns that child, or null.
    KSObject *centerClosestOn(qreal x, qreal y);

protected:
    // A strip takes an object whose drop key contains the strip's droppable items.
    bool AcceptsDrop(KSObject *object) override;
    // Takes the object in as an icon at `point` (strip coordinates); the items at and
    // beyond the point move on.
    void ObjectDropped(KSObject *object, QPointF point) override;
    // Puts a child whose drop failed back where it stood before it was dragged out.
    bool DropFailed(KSObject *object) override;

protected slots:
    void onMouseMove(QGraphicsSceneMouseEvent *e);
    void onMousePress(QGraphicsSceneMouseEvent *e);
    void onMouseRelease(QGraphicsSceneMouseEvent *e);

public:
    KSQGroupGraphicsItem *groupItem = nullptr; // owned
    int distance = 20;                         // gap before the first item and between items
    int edgeMargin = 20;                       // distance of the items from their long edge
    int startMargin = 0;                       // extra space before the first item
    int endMargin = 0;                         // extra space after the last item
    ChildLayoutMode layoutMode = Vertical;     // the strip's axis
    Margin marginMode = LeftOrBottom;          // the long edge items keep to
    QPointF pressPos;                          // strip coordinates of the last press, or a dragged-out child's place
    QPointF pressItemPos;                      // the strip item's position at the last press
    bool relayoutSuspended = false;            // ChildInserted does nothing
    KSObject *leavingChild = nullptr;          // a child whose departure the running operation places itself
    bool centerChildren = false;               // items are centred across the strip
    bool canDragOut = true;                    // children may be dragged out sideways
    QSizeF minimumSize = QSizeF(1, 1);         // the length never falls below this
    QList<QPointer<KSObject>> items;           // free mode: the placed children in axis order
    int fixedItemSize = 0;                     // 0: free mode; otherwise every item takes one slot

private:
    bool vertical() const { return layoutMode == Vertical; }
    // Positions and extents of a child along the strip's axis, in strip coordinates.
    int mainPosition(KSObject *o) const;
    int farEdge(KSObject *o) const;
    void setMainPosition(KSObject *o, int value);
    int crossPosition(KSObject *o) const;
    void setCrossPosition(KSObject *o);
    // Opens (insert) or closes the room of `obj` at `point`; returns the main position
    // for an inserted object.
    int Layout(QPointF point, KSObject *obj, bool insert);
    // Fits the rectangle's length to the content, never below the minimum length.
    void SetArea();
};
