/*
 * Puts the current orientation's widgets where the layout store says. applyLayout makes the
 * current half's instances match its entries. cacheLayout fills the other half and loads its
 * objects into the widgets cache. loadCachedLayout moves shared and cached objects into the
 * windows and only then switches currentIndex. Closing, hiding and the drag-lock widget use the
 * same parts. Any script call may delete objects or instances, so the QPointers are checked again
 * after each one.
 */
#include "WidgetPlacement.h"

#include "IApplication.h"
#include "KSImage.h"
#include "KSMainProvider_p.h"
#include "KSObject.h"
#include "LayoutSets.h"
#include "ViewPlace.h"
#include "Widget.h"
#include "WidgetCatalogue.h"
#include "WidgetInfo.h"
#include "WidgetInstance.h"
#include "WidgetInstances.h"
#include "WidgetSnapping.h"
#include "WidgetWindows.h"
#include "WidgetsBar.h"

#include <QtMath>

#include <climits>

WidgetPlacement::WidgetPlacement(LayoutSets &sets, const WidgetCatalogue &catalogue, WidgetInstances &instances,
                                 const WidgetWindows &windows, const ViewPlace &place, WidgetSnapping &snapping,
                                 WidgetsBar &bar)
    : sets(sets), catalogue(catalogue), instances(instances), windows(windows), place(place), snapping(snapping),
      bar(bar)
{
}

void WidgetPlacement::removeOrphans(const QStringList &names, int half)
{
    // Names are removed only from the given half; the other half keeps its entries.
    if (!catalogue.complete())
        return;
    for (const QString &name : names)
        sets.store().remove(name, half);
}

// An integer from a layout file's position text: its integer part, 0 for no number.
static int integerPart(const QString &text)
{
    bool ok = false;
    // Examples: "12" gives 12 through toInt. "12.7" fails toInt and gives 12 by truncation, and
    // "-3.9" gives -3. "1e12" is clamped to INT_MAX. "abc", "inf" and "nan" give 0.
    const int value = text.toInt(&ok, 10);
    if (ok)
        return value;
    const double number = text.toDouble(&ok);
    if (!ok || !qIsFinite(number))
        return 0;
    return static_cast<int>(qBound(double(INT_MIN), number, double(INT_MAX)));
}

// ---------------------------------------------------------------------------------------
// Applying a layout and the drag-lock widget.

void WidgetPlacement::applyLayout(bool fromSwitch, bool dragLock)
{
    const int c = sets.store().currentIndex;
    const int o = 1 - c;
    // The window of the current layout set in this orientation; only widgets placed in it join the
    // snapping.
    const int setWindow = place.windowOfCurrentSet(app->landscape() ? 1 : 0);

    // Open instances that the layout does not hold close; the drag-lock widget stays
    // while the lock is on.
    QList<QPointer<WidgetInstance>> closing;
    // Instances are collected first because closeWidget takes them out of this table; the
    // QPointers skip any that an earlier close freed.
    for (WidgetInstance *instance : qAsConst(instances[c])) {
        if (dragLock && instance->id == QLatin1String("WLOCKW"))
            continue;
        if (!sets.store().get(instance->id))
            closing << instance;
    }
    for (const QPointer<WidgetInstance> &instance : qAsConst(closing))
        closeWidget(instance, false, false, false, false);

    if (fromSwitch)
        app->clearCommands();

    // Stays set while the entries and the drag-lock widget are placed.
    applyingLayout = true;
    QStringList orphans;
    // A copy of the entries, because the loop may change the store.
    const QList<WidgetInfo> entries = sets.store().snapshot(c);
    for (const WidgetInfo &e : entries) {
        const int window = windowOnScreen(e);
        QPointer<WidgetInstance> instance = instances[c].value(e.name);
        if (instance && gone(instance->object)) {
            // Its object was unloaded by a script: the entry opens it anew.
            instances.remove(sets.store().currentIndex, instance);
            instance = nullptr;
        }

        // Only with the landscape cache on, and only for an entry with no live instance in this
        // half.
        WidgetInstance *cached = sets.landscapeCache() && !instance ? instances[o].value(e.name) : nullptr;
        if (cached && !gone(cached->object)) {
            // Open in the other orientation only: this half shares its object.
            KSObject *object = cached->object;
            instance = instances.create(sets.store().currentIndex, e.name, window);
            instance->object = object;
            object->userData = instance.data();
            KSObject *parent = e.hidden ? windows.hiddenParent() : windows.container(window);
            if (parent)
                app->Reparent(object, parent);
            object->setZValue(e.z.toDouble());
            object->setPos(integerPart(e.x), integerPart(e.y));
            Widget *widget = instance->widget;
            // A hidden or generator widget keeps its bar icon. Snapping is joined only in the
            // set's window.
            if (!e.hidden && widget && !widget->generator) {
                if (window == setWindow)
                    snapping.add(instance);
                unload(app, widget->barIcon, true);
            }
            callScript(app, object, QStringLiteral("onWidgetLoad"));
            if (e.hidden)
                callScript(app, object, QStringLiteral("onUnload"));
            continue;
        }

        if (!instance) {
            Widget *widget = catalogue.widgetOf(e.name);
            if (!widget) {
                orphans << e.name;
                continue;
            }
            // A non-generator shown in a window replaces its bar icon, which first gets its
            // closing script and is then unloaded.
            const bool takesIcon = !widget->generator && !e.hidden;
            if (takesIcon && widget->barIcon) {
                callScript(app, widget->barIcon, QStringLiteral("onWidgetClosing"));
                unload(app, widget->barIcon, true);
            }
            instance = instances.create(sets.store().currentIndex, e.name, window);
            KSObject *parent = e.hidden ? windows.hiddenParent() : windows.container(window);
            // The instance is passed in as the new object's userData; with no parent window,
            // nothing is loaded.
            KSObject *object =
                parent ? app->Load(widget->objectFile, parent, e.name, true, instance.data()) : nullptr;
            // Loading runs the object's scripts, which may free the instance. The QPointer is then
            // null and the entry is passed over.
            if (!instance)
                continue;
            if (!object) {
                // Nothing to show: no instance, and the icon goes back into the bar. The
                // entry stays for the next start.
                if (takesIcon)
                    bar.loadWidgetIcon(instance);
                instances.remove(sets.store().currentIndex, instance);
                continue;
            }
            // Completed in full first, then positioned and given its scripts by enterHalf.
            instances.complete(sets.store().currentIndex, object, true);
            enterHalf(instance, object, e, window, setWindow);
            continue;
        }

        // An instance that already has a live object is moved, shown or hidden to match the entry.
        placeInstance(instance, e, window, setWindow);
    }

    // Entries of widgets that are no longer installed go with the next save.
    removeOrphans(orphans, c);

    // The background image follows the current half's layout store.
    if (KSImage *background = qobject_cast<KSImage *>(findObject(app, QStringLiteral("MAIN.Background"))))
        background->setImage(sets.store().background());

    // With the landscape cache, the other half's drag-lock object is offered so that it is moved
    // here rather than loaded again.
    WidgetInstance *otherLock = sets.landscapeCache() ? instances[o].value(QStringLiteral("WLOCKW")) : nullptr;
    showDragLockWidget(otherLock ? otherLock->object.data() : nullptr, false, dragLock);
    applyingLayout = false;
}

void WidgetPlacement::keepClearOfTheBar()
{
    bool moved = false;
    for (WidgetInstance *instance : qAsConst(instances[sets.store().currentIndex])) {
        KSObject *object = instance->object;
        // Only widgets that are shown and have a layout entry are checked.
        if (gone(object) || windows.isHidden(object) || !sets.store().contains(instance->id))
            continue;
        const QPoint before(object->x(), object->y());
        // keepClear may move the object; a widget it leaves in place needs nothing more.
        bar.keepClear(object);
        if (QPoint(object->x(), object->y()) == before)
            continue;
        // The new place is written back as text, with z kept to 6 significant digits (12.3456789
        // becomes 12.3457), and the widget re-enters the snapping at that place.
        sets.store().update(instance->id, QString::number(object->x()), QString::number(object->y()),
                            QString::number(object->zValue(), 'g', 6));
        snapping.add(instance);
        moved = true;
    }
    // One delayed save covers all the widgets that moved.
    if (moved)
        sets.setSaveTimer();
}

void WidgetPlacement::enterHalf(WidgetInstance *instance, KSObject *object, const WidgetInfo &e, int window,
                                int setWindow)
{
    object->setZValue(e.z.toDouble());
    object->setPos(integerPart(e.x), integerPart(e.y));
    // A hidden widget, or one outside the set's window, stays out of the snapping.
    if (!e.hidden && window == setWindow)
        snapping.add(instance);
    // onWidgetLoad runs even for a hidden widget, which then gets onUnload at once.
    callScript(app, object, QStringLiteral("onWidgetLoad"));
    if (e.hidden)
        callScript(app, object, QStringLiteral("onUnload"));
}

int WidgetPlacement::windowOnScreen(const WidgetInfo &e)
{
    // Example: an entry for window 2 on a screen with only windows 0 and 1 opens in window 0, and
    // the store is changed to match.
    if (windows.container(e.window))
        return e.window;
    // A window this screen does not have: the widget opens in the first one.
    sets.store().setWindow(e.name, 0);
    return 0;
}

void WidgetPlacement::placeInstance(WidgetInstance *instance, const WidgetInfo &e, int window, int setWindow)
{
    KSObject *object = instance->object;
    if (gone(object))
        return;
    // Compared with the entry to decide whether the object moves, which icon changes and which
    // script runs.
    const bool wasHidden = windows.isHidden(object);
    if (!e.hidden) {
        KSObject *target = windows.container(window);
        // A shared object may stand in the other orientation's window or in the cache.
        if (target && (instance->window != window || wasHidden || object->parent != target))
            app->Reparent(object, target);
    } else if (!wasHidden && windows.hiddenParent()) {
        // A widget the entry hides goes under the hidden widgets' parent, if there is one.
        app->Reparent(object, windows.hiddenParent());
    }
    instance->window = window;
    object->setZValue(e.z.toDouble());
    object->setPos(integerPart(e.x), integerPart(e.y));
    if (!e.hidden && window == setWindow)
        snapping.add(instance);
    Widget *widget = instance->widget;
    const bool generator = widget && widget->generator;
    // Hiding a non-generator brings its icon back to the bar. Showing one again takes its bar icon
    // away, after the icon's closing script.
    if (!wasHidden && e.hidden) {
        if (!generator)
            bar.loadWidgetIcon(instance);
    } else if (wasHidden && !e.hidden && !generator && widget && widget->barIcon) {
        callScript(app, widget->barIcon, QStringLiteral("onWidgetClosing"));
        unload(app, widget->barIcon, true);
    }
    // Scripts run only on a change: hidden to shown gets onWidgetLoad, shown to hidden gets
    // onUnload, and no change runs nothing.
    if (!(wasHidden && e.hidden)) {
        if (wasHidden)
            callScript(app, object, QStringLiteral("onWidgetLoad"));
        if (e.hidden)
            callScript(app, object, QStringLiteral("onUnload"));
    }
}

void WidgetPlacement::showDragLockWidget(KSObject *shared, bool closeIcon, bool dragLock)
{
    const int c = sets.store().currentIndex;
    const QString lockId = QStringLiteral("WLOCKW");
    WidgetInstance *lock = instances[c].value(lockId);
    // With the lock off, or with a lock instance already in this half, nothing is made; an
    // existing lock with a layout entry is brought to the front.
    if (!dragLock || lock) {
        if (sets.store().get(lockId) && lock && lock->object)
            app->BringToFront(lock->object);
        return;
    }
    // While the user's drag lock is on, the drag-lock widget stands in every layout.
    Widget *widget = catalogue.widgetOf(lockId);
    KSObject *window = windows.container(place.window());
    if (!widget || !window)
        return;
    // A live shared object is moved here under a new instance instead of being loaded again. It
    // gets no layout entry, so applyLayout keeps it only through its dragLock check.
    if (!gone(shared)) {
        WidgetInstance *instance = instances.create(sets.store().currentIndex, lockId, place.window());
        instance->object = shared;
        app->Reparent(shared, window);
        app->BringToFront(shared);
        shared->setPos(100, 100);
        snapping.add(instance);
        unload(app, widget->barIcon, true);
        shared->userData = instance;
        callScript(app, shared, QStringLiteral("onWidgetLoad"));
        return;
    }
    // closeIcon asks for the bar icon's closing script before a new object is loaded to replace
    // the icon.
    if (closeIcon)
        callScript(app, widget->barIcon, QStringLiteral("onWidgetClosing"));
    QPointer<WidgetInstance> instance = instances.create(sets.store().currentIndex, lockId, place.window());
    KSObject *object = app->Load(widget->objectFile, window, lockId, true, instance.data());
    // The icon is unloaded only when both the object and its instance survived the load; otherwise
    // any instance left over is freed.
    if (object && instance) {
        unload(app, widget->barIcon, true);
        instances.complete(sets.store().currentIndex, object, true);
        object->setPos(100, 100);
        app->BringToFront(object);
        snapping.add(instance);
        callScript(app, object, QStringLiteral("onWidgetLoad"));
    } else if (instance) {
        instances.remove(sets.store().currentIndex, instance);
    }
}

// ---------------------------------------------------------------------------------------
// Closing and hiding a widget.

void WidgetPlacement::closeWidget(QPointer<WidgetInstance> instance, bool callClosing, bool saveLayout,
                                  bool forget, bool hide)
{
    if (!instance)
        return;
    if (callClosing)
        callScript(app, instance->object, QStringLiteral("onWidgetClosing"));
    // The instance comes as a QPointer so that it can be checked again after each script, because
    // the script may free it.
    if (!instance)
        return;
    const QString id = instance->id;
    Widget *widget = instance->widget;
    KSObject *object = instance->object;

    // A generator's copy is unloaded and its instance freed; its bar icon is not touched.
    if (widget && widget->generator) {
        if (forget)
            sets.store().remove(id);
        if (saveLayout)
            sets.saveCurrentLayout();
        unload(app, object, true);
        instances.remove(sets.store().currentIndex, instance);
        return;
    }

    const int o = 1 - sets.store().currentIndex;
    // With the landscape cache, an id the other half also holds keeps its object alive for that
    // half.
    const bool cached = sets.landscapeCache() && instances[o].contains(id);
    const bool wasHidden = windows.isHidden(object);
    if (hide) {
        // Hiding a widget that is already hidden changes nothing, not even the store, and saves
        // nothing.
        if (wasHidden)
            return;
        if (!gone(object)) {
            callScript(app, object, QStringLiteral("onUnload"), true);
            if (!instance)
                return;
            if (windows.hiddenParent() && !gone(instance->object))
                app->Reparent(instance->object, windows.hiddenParent());
        }
        // The instance stays open under the hidden parent; only its snap entry goes.
        snapping.snapper().remove(&instance->snapEntry);
        bar.loadWidgetIcon(instance);
        if (forget)
            sets.store().remove(id);
        if (saveLayout)
            sets.saveCurrentLayout();
        return;
    }

    if (!cached) {
        // Passes !wasHidden, matching the cached branch below, which calls onUnload only for a
        // widget that was shown.
        unload(app, object, !wasHidden);
    } else if (!gone(object)) {
        if (!wasHidden)
            callScript(app, object, QStringLiteral("onUnload"), true);
        if (windows.widgetsCache() && !gone(object)) {
            // Parked in the widgets cache, with its userData pointing at the other half's
            // instance, which it still serves.
            app->Reparent(object, windows.widgetsCache());
            object->userData = instances[o].value(id);
        }
    }
    if (forget)
        sets.store().remove(id);
    if (saveLayout)
        sets.saveCurrentLayout();
    if (!instance)
        return;
    // A hidden widget's icon is already in the bar from when it was hidden.
    if (!wasHidden)
        bar.loadWidgetIcon(instance);
    instances.remove(sets.store().currentIndex, instance);
}

// ---------------------------------------------------------------------------------------
// The landscape cache.

void WidgetPlacement::cacheLayout()
{
    const int c = sets.store().currentIndex;
    const int o = 1 - c;
    const bool otherLandscape = !app->landscape();
    // The layout file of the other orientation's chosen set is loaded into half o of the store.
    const QString otherSet = QString::number(sets.layoutSetSetting(otherLandscape));
    sets.store().load(sets.layoutFile(otherLandscape, otherSet), o);

    QStringList orphans;
    const QList<WidgetInfo> entries = sets.store().snapshot(o);
    for (const WidgetInfo &e : entries) {
        Widget *widget = catalogue.widgetOf(e.name);
        if (!widget) {
            orphans << e.name;
            continue;
        }
        // An instance of the current half is shared only when the current layout also lists the
        // name.
        WidgetInstance *shown = sets.store().contains(e.name, c) ? instances[c].value(e.name) : nullptr;
        QPointer<WidgetInstance> instance = instances.create(o, e.name, e.window);
        if (shown) {
            // Both orientations hold the widget: one object serves them.
            instance->object = shown->object;
            continue;
        }
        KSObject *cache = windows.widgetsCache();
        // Any other widget loads into the widgets cache; with no cache, its instance stays without
        // an object.
        KSObject *object = cache ? app->Load(widget->objectFile, cache, e.name, true, instance.data()) : nullptr;
        if (instance && object)
            instances.completeCached(o, object);
    }
    removeOrphans(orphans, o);
}

void WidgetPlacement::loadCachedLayout(bool landscape, bool dragLock)
{
    const int c = sets.store().currentIndex;
    const int o = 1 - c;
    const int setWindow = place.windowOfCurrentSet(landscape ? 1 : 0);
    const QString lockId = QStringLiteral("WLOCKW");

    // Widgets the new orientation does not hold wait in the cache; their instances stay
    // for the turn back.
    QList<QPointer<WidgetInstance>> leaving;
    for (WidgetInstance *instance : qAsConst(instances[c])) {
        if (dragLock && instance->id == lockId)
            continue;
        if (!sets.store().contains(instance->id, o))
            leaving << instance;
    }
    // Each step after the script checks the instance and its object again.
    for (const QPointer<WidgetInstance> &instance : qAsConst(leaving)) {
        if (!instance || gone(instance->object))
            continue;
        KSObject *object = instance->object;
        // A widget put away among the hidden ones had its "onUnload" when it was hidden.
        if (!windows.isHidden(object))
            callScript(app, object, QStringLiteral("onUnload"));
        if (!instance || gone(instance->object))
            continue;
        if (windows.widgetsCache())
            app->Reparent(instance->object, windows.widgetsCache());
        Widget *widget = instance->widget;
        // The icon returns for a non-generator that was shown in the old orientation; a hidden one
        // already has its icon.
        if (!sets.store().isHidden(instance->id, c) && widget && !widget->generator)
            bar.loadWidgetIcon(instance);
    }

    app->clearCommands();

    QStringList orphans;
    const QList<WidgetInfo> entries = sets.store().snapshot(o);
    for (const WidgetInfo &e : entries) {
        const int window = windowOnScreen(e);
        WidgetInstance *old = instances[c].value(e.name);
        QPointer<WidgetInstance> instance = instances[o].value(e.name);
        // Not open in the old orientation: the object is the one cacheLayout loaded into the
        // widgets cache, and it now moves into place.
        if (!old) {
            Widget *widget = catalogue.widgetOf(e.name);
            if (!widget) {
                orphans << e.name;
                continue;
            }
            // Without an instance in half o there is nothing cached to show.
            if (!instance)
                continue;
            if (!widget->generator && !e.hidden && widget->barIcon) {
                callScript(app, widget->barIcon, QStringLiteral("onWidgetClosing"));
                unload(app, widget->barIcon, true);
            }
            // The icon's closing script may free the instance or its object.
            if (!instance || gone(instance->object))
                continue;
            KSObject *object = instance->object;
            KSObject *parent = e.hidden ? windows.hiddenParent() : windows.container(window);
            if (parent)
                app->Reparent(object, parent);
            instance->window = window;
            object->userData = instance.data();
            enterHalf(instance, object, e, window, setWindow);
            continue;
        }
        // Open in both orientations: the shared object moves to where the new one keeps
        // it, and from now on names the new orientation's instance.
        if (gone(old->object))
            continue;
        // If half o has no instance for a shared widget, one is made around the old half's object.
        if (!instance) {
            instance = instances.create(o, e.name, old->window);
            instance->object = old->object;
        }
        instance->object->userData = instance.data();
        // placeInstance moves the object out of its old window and runs scripts only if its hidden
        // state changes.
        placeInstance(instance, e, window, setWindow);
    }
    removeOrphans(orphans, o);

    // The drag-lock widget that stood in the old orientation without an entry goes over
    // to the new one instead of being loaded twice.
    WidgetInstance *oldLock = instances[c].value(lockId);
    QPointer<KSObject> lockObject = oldLock ? oldLock->object : nullptr;
    // This must happen before currentIndex turns to o, because remove frees from the half the
    // store marks current. The lock's object is kept in lockObject.
    if (oldLock && !sets.store().contains(lockId, c))
        instances.remove(sets.store().currentIndex, oldLock);

    // From here on, o is the current half.
    sets.store().currentIndex = o;
    if (KSImage *background = qobject_cast<KSImage *>(findObject(app, QStringLiteral("MAIN.Background"))))
        background->setImage(sets.store().background());
    // closeIcon is true when no lock stood in the old orientation, so the bar icon gets its
    // closing script before a new lock loads. An old lock's object is handed on as the shared
    // object.
    showDragLockWidget(lockObject, !oldLock, dragLock);
}
