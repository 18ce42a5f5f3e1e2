#pragma once

#include <QList>
#include <QPointF>
#include <QScriptValue>

#include "KSLayoutGroup.h"
#include "KSObject.h"
#include "PlatformTypes.h"

class KSQGroupGraphicsItem;
class QGraphicsSceneMouseEvent;
class QTimerEvent;
struct SpinItem;

// Element SpinGroup: a carousel that stands its children on an ellipse, like a turning
// ring seen at a slant. A child's position follows the cosine and sine of its angle, its
// scale grows from 0.7 at the back to 1.0 at the front, and lower children stand in
// front. Dragging along the axis turns the ring, a release flings it with a speed that
// decays (on a 50 ms timer of its own), and the ring then snaps so that a child stands
// exactly at the front. A tap selects the child under the finger, a second tap on it
// clicks it; a child pulled off the front row is dragged out; dropped objects join the
// ring as icons.
class KESTROCORE_EXPORT KSSpinGroup : public KSObject
{
    Q_OBJECT
public:
    explicit KSSpinGroup(RenderEngine *engine);
    ~KSSpinGroup() override;

    QGraphicsItem *GetItem() override;
    void BeginLoadFromXML(const OutsideXmlAttributes &attributes) override;
    void scheduleForRemoval() override;
    void ChildInserted(KSObject *child) override;
    void ChildRemoved(KSObject *child) override;

    // The selected child, or null.
    KSObject *SelectedItem() const;
    // Puts an object at the front of the ring and moves the others on. The carousel
    // itself and its ancestors are refused.
    void addItem(KSObject *object);

signals:
    void itemSelected(KSObject *o);
    void clicked(KSObject *o);

public slots:
    void onMousePress(QGraphicsSceneMouseEvent *e);
    void onMouseRelease(QGraphicsSceneMouseEvent *e);
    void MouseMove(QGraphicsSceneMouseEvent *e);
    // Scripts: a widget object is put on the ring; any other value is ignored.
    void addItem(QScriptValue o);

protected:
    // A carousel takes an object whose drop key contains the carousel's droppable items.
    bool AcceptsDrop(KSObject *object) override;
    // A dropped object joins the ring as its icon, at the front.
    void ObjectDropped(KSObject *object, QPointF point) override;
    // Puts a child whose drop failed back at its old place in the ring.
    bool DropFailed(KSObject *object) override;
    // One step of the spin, for any timer event the carousel receives.
    void timerEvent(QTimerEvent *e) override;

public:
    KSLayoutGroup::ChildLayoutMode layoutMode = KSLayoutGroup::Horizontal; // Horizontal: front at the bottom
    KSQGroupGraphicsItem *groupItem = nullptr; // owned
    int radiusX = 0;                // half axes of the ellipse
    int radiusY = 0;
    int ellipseWidth = 1;           // Width and Height, never below 1
    int ellipseHeight = 1;
    int centerX = 0;                // centre of the ellipse in carousel coordinates
    int centerY = 0;
    float scaleStep = 0;            // scale gained per pixel towards the front
    float minScale = 0.7f;          // scale at the back of the ring
    float startAngle = 0;           // an item at this angle stands at the front
    float endAngle = 0;             // startAngle + one turn
    QList<SpinItem *> items;        // owned; in angle order, smallest first
    float speed = 0;                // angle step per tick of the running spin
    DWORD pressTicks = 0;           // tick count at the press or the drag's last turn
    float friction = 0.01f;         // speed lost per tick spinning, gained per tick snapping
    int timerId = 0;                // the spin timer, 0 when none runs
    bool spinForward = false;       // the running spin makes the angles grow
    QPointF pressScenePos;          // scene position at the press or the drag's last turn
    float pressAngle = 0;           // the selected item's angle at the press
    bool snapping = false;          // the spin is bringing an item to the front
    bool movingForward = true;      // the last drag step made the angles grow
    bool relayoutSuspended = false; // ChildInserted does nothing
    KSObject *leavingChild = nullptr; // a child whose departure the running operation places itself
    bool pressOnSelected = false;   // the last press hit the selected item
    SpinItem *selected = nullptr;   // the selected item
    int dragOutIndex = 0;           // place in `items` of the last child dragged out

private:
    bool horizontal() const { return layoutMode == KSLayoutGroup::Horizontal; }
    // Spreads the items evenly from startAngle, the first at the front.
    void Layout();
    // Positions and scales one item from its angle.
    void placeItem(SpinItem *spinItem);
    // Lower items stand in front (or, for a vertical carousel's drag, items further right).
    void stack(SpinItem *spinItem, bool byX = false);
    SpinItem *itemOf(KSObject *object) const;
    // Swaps a child that joined for its icon, in the child's place on the ring.
    void iconizeChild(KSObject *child);
    // Restores the angle order of `items` after angles wrapped round.
    void reorder(bool growing);
    void stopSpin();
    // Drops the entries of children that are gone or on their way out.
    void pruneGone();
    // Takes one entry off the ring (clearing the selection when it was selected).
    void dropEntry(SpinItem *spinItem);
};
