#include "KSMainProvider.h"

#include "IApplication.h"
#include "KSMainProvider_p.h"
#include "KSObject.h"
#include "TransformationParam.h"
#include "Widget.h"
#include "WidgetInstance.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------
// The widgets' bar icons, iconizing and drops.

void KSMainProvider::loadWidgetIcon(WidgetInstance *instance)
{
    if (!instance)
        return;
    if (KSObject *icon = widgetsBar.loadInstanceIcon(instance->widget, instance->id))
        initWidgetIcon(instance, icon);
}

void KSMainProvider::initWidgetIcon(WidgetInstance *instance, KSObject *icon)
{
    Widget *widget = instance ? instance->widget.data() : nullptr;
    if (!widget || !icon)
        return;
    WidgetsBar::initIcon(widget, icon);
    callScript(icon, QStringLiteral("onWidgetLoad"));
    connect(icon, &KSObject::iconized, this, &KSMainProvider::iconized, Qt::UniqueConnection);
    connect(icon, &KSObject::iconizing, this, &KSMainProvider::iconizing, Qt::UniqueConnection);
}

void KSMainProvider::iconizing(bool toIcon, KSObject *o, void **userData, bool *, QString *newId,
                               KSObject **newObject)
{
    if (!o)
        return;
    callScript(o, QStringLiteral("onWidgetClosing"));
    const int c = layoutSets.store().currentIndex;
    QString id = o->id;
    iconizingId = id;
    iconizingInstance = nullptr;
    if (toIcon) {
        // The other orientation's layout keeps the widget: its object stays for it.
        if (layoutSets.landscapeCache && layoutSets.store().contains(id, 1 - c))
            *newId = id;
        return;
    }

    WidgetInstance *existing = instances[c].value(id);
    if (existing && (layoutSets.store().isHidden(id) || isHidden(existing->object)) && hiddenWidgets) {
        // The hidden widget comes back instead of a new copy.
        if (KSObject *hidden = app->FindObject(hiddenWidgets, id)) {
            *newObject = hidden;
            return;
        }
    }
    if (layoutSets.landscapeCache && layoutSets.widgetsCache) {
        if (KSObject *cached = app->FindObject(layoutSets.widgetsCache, id))
            *newObject = cached;
    }
    const QString uniqueId = id.left(id.size() - 1);
    Widget *widget = catalogue.value(uniqueId);
    if (!widget)
        return;
    if (widget->generator) {
        // A new instance id for every object a generator's icon gives: unique among the
        // children of every window.
        const QString prefix = uniqueId + QLatin1Char('%') + QString::number(switcher.currentLayout) +
                               QLatin1Char('%') + QString::number(switcher.currentWindow) +
                               (app->landscape() ? QStringLiteral("L%") : QStringLiteral("P%"));
        for (int n = 0;; ++n) {
            QString candidate = prefix + QString::number(n) + QLatin1Char('%');
            bool taken = false;
            for (const QPointer<KSObject> &window : qAsConst(containers))
                taken = taken || (window && app->FindObject(window.data(), candidate));
            if (!taken) {
                id = candidate;
                break;
            }
        }
        *newId = id;
    }
    WidgetInstance *instance = instances[c].value(id);
    if (!instance)
        instance = createWidgetInstance(id, -1);
    *userData = instance;
    iconizingInstance = instance;
}

void KSMainProvider::iconized(bool toIcon, KSObject *newObject)
{
    const int c = layoutSets.store().currentIndex;
    const int o = 1 - c;
    if (!toIcon) {
        QPointer<WidgetInstance> pending = iconizingInstance;
        iconizingInstance = nullptr;
        if (!newObject) {
            // The widget's object file did not load: no instance, the icon back.
            if (pending && gone(pending->object)) {
                loadWidgetIcon(pending);
                removeWidgetInstance(pending);
            }
            return;
        }
        WidgetInstance *instance = instances[c].value(newObject->id);
        // A hidden widget's object that came back is complete already.
        if (!instance || instance->object != newObject)
            completeWidgetInstance(newObject, !(layoutSets.landscapeCache && instances[o].contains(newObject->id)));
        animateDrop(newObject);
        return;
    }

    const QString id = newObject ? newObject->id : iconizingId;
    WidgetInstance *instance = instances[c].value(id);
    if (!instance)
        return;
    if (layoutSets.landscapeCache && instances[o].contains(id) && !gone(instance->object)) {
        callScript(instance->object, QStringLiteral("onUnload"));
        if (layoutSets.widgetsCache && !gone(instance->object)) {
            app->Reparent(instance->object, layoutSets.widgetsCache);
            // The object waits for the other orientation, not for the instance that goes.
            instance->object->userData = instances[o].value(id);
        }
    }
    if (newObject)
        initWidgetIcon(instance, newObject);
    removeWidgetInstance(instance);
    layoutSets.store().remove(id);
    layoutSets.setSaveTimer();
}

void KSMainProvider::animateDrop(KSObject *object)
{
    if (layoutSets.applying() || gone(object))
        return;
    // The widget grows from 0.7 past its size to 1.1 and settles at 1.0.
    object->scale(0.7, 0.7, object->cmiddleX(), object->cmiddleY());
    TransformationParam grow;
    grow.scale = true;
    grow.xscale = 1.1f;
    grow.yscale = 1.1f;
    grow.axisX = object->cwidth() / 2 + object->cdx();
    grow.axisY = object->cheight() / 2 + object->cdy();
    object->createTransformation(&grow, 300, 17, QStringLiteral("LinearCurve"), false);
    grow.xscale = 1.0f;
    grow.yscale = 1.0f;
    grow.time = 150;
    object->setTransformationPoint(&grow);
    object->playTransformation();
}

void KSMainProvider::dropped(KSObject *o, QPointF &)
{
    if (gone(o))
        return;
    // The drop put the widget's middle under the finger: near an edge most of it would
    // stand out of view (and be stored so). It is moved wholly inside the screen, or to
    // its top left corner when it is larger.
    const int left = o->cdx();
    const int top = o->cdy();
    const int x = std::max(-left, std::min(o->x(), app->width() - o->cwidth() - left));
    const int y = std::max(-top, std::min(o->y(), app->height() - o->cheight() - top));
    if (x != o->x() || y != o->y())
        o->setPos(x, y);
    if (WidgetInstance *instance = instances.instanceOf(o))
        addToSnapper(instance);
    callScript(o, QStringLiteral("onWidgetLoad"));
    if (gone(o))
        return;
    recordPosition(o, true, switcher.currentWindow);
    layoutSets.setSaveTimer();
}

void KSMainProvider::dragging(KSObject *o)
{
    if (!snapping || gone(o))
        return;
    WidgetInstance *instance = instances.instanceOf(o);
    if (!instance)
        return;
    instance->snapEntry.position = QPoint(o->x(), o->y());
    QPoint snapped;
    if (snapper.snap(&instance->snapEntry, snapped))
        o->setPos(snapped.x(), snapped.y());
}

void KSMainProvider::dragged(KSObject *o)
{
    if (gone(o))
        return;
    if (snapping) {
        if (WidgetInstance *instance = instances.instanceOf(o)) {
            SnapEntry &entry = instance->snapEntry;
            entry.position = QPoint(o->x(), o->y());
            QPoint snapped;
            if (snapper.snap(&entry, snapped)) {
                entry.position = snapped;
                snapper.update(&entry);
                o->setPos(snapped.x(), snapped.y());
            }
        }
    }
    if (layoutSets.store().contains(o->id))
        recordPosition(o, false, switcher.currentWindow);
    layoutSets.setSaveTimer();
}

void KSMainProvider::dragFailed(KSObject *o, QPointF &, KSObject *)
{
    if (gone(o))
        return;
    Widget *widget = catalogue.value(uniqueIdOf(o->id));
    if (!widget || !widget->generator || o->getIconized())
        return;
    if (WidgetInstance *instance = instances[layoutSets.store().currentIndex].value(o->id))
        closeWidget(instance, true, true, true, false);
}
