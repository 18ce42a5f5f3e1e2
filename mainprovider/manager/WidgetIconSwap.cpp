/*
 * Handles the two halves of each swap the manager passes on. iconizing runs before the core makes
 * the new form and decides which object, id or instance that form takes. It records the swapped
 * object's id and any instance it made in iconizingId and iconizingInstance. iconized runs after
 * the core and reads that record back, either to complete the instance or to close it, so the two
 * calls must come in that order for one swap. Half c of the instances and the layout store is the
 * current orientation and 1 - c the other; with the landscape cache on, the other half may share
 * objects with the current one.
 */
#include "WidgetIconSwap.h"

#include "IApplication.h"
#include "KSMainProvider_p.h"
#include "KSObject.h"
#include "LayoutSets.h"
#include "WidgetPlacement.h"
#include "TransformationParam.h"
#include "ViewPlace.h"
#include "Widget.h"
#include "WidgetCatalogue.h"
#include "WidgetInstance.h"
#include "WidgetInstances.h"
#include "WidgetWindows.h"
#include "WidgetsBar.h"

WidgetIconSwap::WidgetIconSwap(LayoutSets &sets, const WidgetPlacement &placement, WidgetsBar &bar,
                               const WidgetCatalogue &catalogue, const ViewPlace &place, WidgetInstances &instances,
                               const WidgetWindows &windows)
    : layoutSets(sets), placement(placement), widgetsBar(bar), catalogue(catalogue), place(place),
      instances(instances), windows(windows)
{
}

void WidgetIconSwap::iconizing(bool toIcon, KSObject *o, void **userData, QString *newId, KSObject **newObject)
{
    if (!o)
        return;
    // The closing script runs for the form that is going, whichever way the swap goes.
    callScript(app, o, QStringLiteral("onWidgetClosing"));
    const int c = layoutSets.store().currentIndex;
    QString id = o->id;
    // Recorded for iconized, which falls back to it when the core hands over no new object.
    iconizingId = id;
    // Cleared first, so that an early return below leaves iconized no instance to undo.
    iconizingInstance = nullptr;
    // A widget turning into its icon needs nothing made here, because iconized closes its
    // instance. Its own id is handed back as newId only when the landscape cache is on and the
    // other orientation's layout lists the id.
    if (toIcon) {
        // The other orientation's layout keeps the widget: its object stays for it.
        if (layoutSets.landscapeCache() && layoutSets.store().contains(id, 1 - c))
            *newId = id;
        return;
    }

    WidgetInstance *existing = instances[c].value(id);
    KSObject *hiddenWidgets = windows.hiddenParent();
    // A widget counts as hidden by its layout entry or by standing under the hidden widgets'
    // parent. The object found there is handed back as newObject, and no instance is made because
    // the existing one still holds it.
    if (existing && (layoutSets.store().isHidden(id) || windows.isHidden(existing->object)) && hiddenWidgets) {
        // The hidden widget comes back instead of a new copy.
        if (KSObject *hidden = app->FindObject(hiddenWidgets, id)) {
            *newObject = hidden;
            return;
        }
    }
    // With the landscape cache, an object the other orientation keeps in the widgets cache is
    // offered as newObject, yet an instance is still found or made below.
    if (layoutSets.landscapeCache() && windows.widgetsCache()) {
        if (KSObject *cached = app->FindObject(windows.widgetsCache(), id))
            *newObject = cached;
    }
    const QString uniqueId = uniqueIdOf(id);
    Widget *widget = catalogue.value(uniqueId);
    if (!widget)
        return;
    // Every drag of a generator out of the bar opens a fresh copy, so the object takes a new id
    // instead of the dragged one.
    if (widget->generator) {
        id = newGeneratorId(uniqueId);
        *newId = id;
    }
    // An instance already open under the id is reused; otherwise one is made in the current
    // window. Either way it becomes the new object's userData.
    WidgetInstance *instance = instances[c].value(id);
    if (!instance)
        instance = instances.create(layoutSets.store().currentIndex, id, place.window());
    *userData = instance;
    iconizingInstance = instance;
}

QString WidgetIconSwap::newGeneratorId(const QString &uniqueId) const
{
    // Example: unique id clock in layout 2, window 0, portrait gives the prefix clock%2%0P%, so
    // the candidates are clock%2%0P%0%, clock%2%0P%1% and so on.
    const QString prefix = uniqueId + QLatin1Char('%') + QString::number(place.layout()) + QLatin1Char('%') +
                           QString::number(place.window()) +
                           (app->landscape() ? QStringLiteral("L%") : QStringLiteral("P%"));
    // Counts up from 0 and returns the first candidate that no window has as a child object; null
    // entries of windows.all() are skipped. The loop ends only by finding a free id.
    for (int n = 0;; ++n) {
        QString candidate = prefix + QString::number(n) + QLatin1Char('%');
        bool taken = false;
        for (const QPointer<KSObject> &window : windows.all())
            taken = taken || (window && app->FindObject(window.data(), candidate));
        if (!taken)
            return candidate;
    }
}

void WidgetIconSwap::iconized(bool toIcon, KSObject *newObject)
{
    const int c = layoutSets.store().currentIndex;
    const int o = 1 - c;
    if (!toIcon) {
        // Taken and cleared at once, so this swap's record serves only this call. The QPointer is
        // null if the instance was deleted in the meantime.
        QPointer<WidgetInstance> pending = iconizingInstance;
        iconizingInstance = nullptr;
        if (!newObject) {
            // The widget's object file did not load: no instance, the icon back.
            if (pending && gone(pending->object)) {
                widgetsBar.loadWidgetIcon(pending);
                instances.remove(layoutSets.store().currentIndex, pending);
            }
            return;
        }
        // The completion is full (drop key, icon file, signals) only when the other orientation
        // has no instance of this id. When it has one, the object is only tied to this instance.
        WidgetInstance *instance = instances[c].value(newObject->id);
        // A hidden widget's object that came back is complete already.
        if (!instance || instance->object != newObject)
            instances.complete(layoutSets.store().currentIndex, newObject,
                               !(layoutSets.landscapeCache() && instances[o].contains(newObject->id)));
        animateDrop(newObject);
        return;
    }

    // A swap to an icon may come without a new object; the id that iconizing recorded then names
    // the instance.
    const QString id = newObject ? newObject->id : iconizingId;
    WidgetInstance *instance = instances[c].value(id);
    if (!instance)
        return;
    // When the other orientation still holds the widget, its object is unloaded but kept: it moves
    // into the widgets cache and points at that half's instance. The gone checks come after the
    // script because the script may delete the object.
    if (layoutSets.landscapeCache() && instances[o].contains(id) && !gone(instance->object)) {
        callScript(app, instance->object, QStringLiteral("onUnload"));
        if (windows.widgetsCache() && !gone(instance->object)) {
            app->Reparent(instance->object, windows.widgetsCache());
            // The object waits for the other orientation, not for the instance that goes.
            instance->object->userData = instances[o].value(id);
        }
    }
    // The new icon is readied for the widget while the instance still exists.
    if (newObject)
        widgetsBar.readyIcon(instance->widget, newObject);
    // After the instance is freed from the current half, its layout entry goes and a delayed save
    // is scheduled.
    instances.remove(layoutSets.store().currentIndex, instance);
    layoutSets.store().remove(id);
    layoutSets.setSaveTimer();
}

void WidgetIconSwap::animateDrop(KSObject *object)
{
    if (placement.applying() || gone(object))
        return;
    // The widget grows from 0.7 past its size to 1.1 and settles at 1.0.
    object->scale(0.7, 0.7, object->cmiddleX(), object->cmiddleY());
    TransformationParam grow;
    grow.scale = true;
    grow.xscale = 1.1f;
    grow.yscale = 1.1f;
    // The scale axis is the object's middle, half its size plus its offset: for example, width 120
    // and dx 10 give 70.
    grow.axisX = object->cwidth() / 2 + object->cdx();
    grow.axisY = object->cheight() / 2 + object->cdy();
    object->createTransformation(&grow, 300, 17, QStringLiteral("LinearCurve"), false);
    grow.xscale = 1.0f;
    grow.yscale = 1.0f;
    grow.time = 150;
    // A point with scale 1.0 is added to the transformation before it plays.
    object->setTransformationPoint(&grow);
    object->playTransformation();
}
