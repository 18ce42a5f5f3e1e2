/*
 * Keeps the snapper's entries for the shown widgets of the current window. readSettings sets
 * whether it is on; add and addWindow do nothing while it is off. An instance's entry points at
 * its widget's snap points and holds the object's position; follow and settle snap a dragged
 * object against the other entries and move it to the result.
 */
#include "WidgetSnapping.h"

#include "KSObject.h"
#include "ViewPlace.h"
#include "Widget.h"
#include "WidgetInstance.h"

#include <QSettings>

WidgetSnapping::WidgetSnapping(const ViewPlace &place) : place(place) {}

void WidgetSnapping::readSettings(QSettings &settings, int widgetCount)
{
    on = settings.value(QStringLiteral("main/snapping"), true).toBool();
    if (on)
        snapper_.reserve(2 * widgetCount);
    snapper_.snapDistance = settings.value(QStringLiteral("main/snapDistance"), 10).toInt();
    snapper_.itemDistance = settings.value(QStringLiteral("main/snapItemDistance"), 20).toInt();
}

void WidgetSnapping::add(WidgetInstance *instance)
{
    if (!on || !instance || !instance->object || instance->window != place.window())
        return;
    Widget *widget = instance->widget;
    if (!widget)
        return;
    KSObject *object = instance->object;
    // The corners are computed only while the widget has none, in the object's own coordinates
    // without its x and y, which entry.position holds: content at (5,10) sized 40×30 gives
    // (45,40), (45,10), (5,40) and (5,10).
    if (widget->snapPointCount == 0) {
        // The four corners: right edges line up with right edges, left with left, tops
        // with tops and bottoms with bottoms.
        const int left = object->cdx();
        const int top = object->cdy();
        const int right = left + object->cwidth();
        const int bottom = top + object->cheight();
        const struct
        {
            QPoint position;
            int columnKey;
            int rowKey;
        } corners[4] = {{{right, bottom}, 1, 2}, {{right, top}, 1, 1}, {{left, bottom}, 2, 2}, {{left, top}, 2, 1}};
        for (int i = 0; i < 4; ++i) {
            widget->snapPoints[i].position = corners[i].position;
            widget->snapPoints[i].columnKey = corners[i].columnKey;
            widget->snapPoints[i].rowKey = corners[i].rowKey;
        }
        widget->snapPointCount = 4;
    }
    SnapEntry &entry = instance->snapEntry;
    // An entry marked registered keeps the points and key it has; only its position is refreshed
    // before it goes to the snapper again.
    if (!entry.registered) {
        entry.count = widget->snapPointCount;
        entry.points = widget->snapPoints;
        entry.snapKey = widget->snapKey;
    }
    // Where the object stands now, also when a script or a layout moved it since the
    // entry was first filled.
    entry.position = QPoint(object->x(), object->y());
    instance->entryFilled = true;
    snapper_.add(&entry);
}

void WidgetSnapping::addWindow(const QHash<QString, WidgetInstance *> &instances)
{
    if (!on)
        return;
    for (WidgetInstance *instance : instances)
        add(instance);
}

void WidgetSnapping::clear()
{
    if (on)
        snapper_.clear();
}

void WidgetSnapping::follow(WidgetInstance *instance, KSObject *o)
{
    instance->snapEntry.position = QPoint(o->x(), o->y());
    QPoint snapped;
    // Unlike settle, the snapper is not told of the new position; with nothing in reach the object
    // stays where the drag put it.
    if (snapper_.snap(&instance->snapEntry, snapped))
        o->setPos(snapped.x(), snapped.y());
}

void WidgetSnapping::settle(WidgetInstance *instance, KSObject *o)
{
    SnapEntry &entry = instance->snapEntry;
    entry.position = QPoint(o->x(), o->y());
    QPoint snapped;
    // Only a snapped drop calls update; otherwise the entry keeps the position where the object
    // was let go.
    if (snapper_.snap(&entry, snapped)) {
        entry.position = snapped;
        snapper_.update(&entry);
        o->setPos(snapped.x(), snapped.y());
    }
}
