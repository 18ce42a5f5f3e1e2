#include "KSMainProvider.h"

#include "IApplication.h"
#include "KSImage.h"
#include "KSMainProvider_p.h"
#include "KSObject.h"
#include "SettingsFile.h"
#include "SettingsStore.h"
#include "Widget.h"
#include "WidgetInfo.h"
#include "WidgetInstance.h"

#include <QSettings>
#include <QTimerEvent>
#include <QtMath>

#include <climits>

// An integer from a layout file's position text: its integer part, 0 for no number.
static int integerPart(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok)
        return value;
    const double number = text.toDouble(&ok);
    if (!ok || !qIsFinite(number))
        return 0;
    return static_cast<int>(qBound(double(INT_MIN), number, double(INT_MAX)));
}

// ---------------------------------------------------------------------------------------
// Layouts, the drag-lock widget and full screen.

void KSMainProvider::applyLayout(bool fromSwitch)
{
    const int c = layoutSets.store().currentIndex;
    const int o = 1 - c;
    const int setWindow = switcher.rememberedWindow(app->landscape() ? 1 : 0, switcher.currentLayout);

    // Open instances that the layout does not hold close; the drag-lock widget stays
    // while the lock is on.
    QList<QPointer<WidgetInstance>> closing;
    for (WidgetInstance *instance : qAsConst(instances[c])) {
        if (switcher.savedDragLock && instance->id == QLatin1String("WLOCKW"))
            continue;
        if (!layoutSets.store().get(instance->id))
            closing << instance;
    }
    for (const QPointer<WidgetInstance> &instance : qAsConst(closing))
        closeWidget(instance, false, false, false, false);

    if (fromSwitch)
        app->clearCommands();

    applyingLayout = true;
    QStringList orphans;
    const QList<WidgetInfo> entries = layoutSets.store().snapshot(c);
    for (const WidgetInfo &e : entries) {
        int window = e.window;
        if (!container(window)) {
            // A window this screen does not have: the widget opens in the first one.
            window = 0;
            layoutSets.store().setWindow(e.name, window);
        }
        QPointer<WidgetInstance> instance = instances[c].value(e.name);
        if (instance && gone(instance->object)) {
            // Its object was unloaded by a script: the entry opens it anew.
            removeWidgetInstance(instance);
            instance = nullptr;
        }

        WidgetInstance *cached = layoutSets.landscapeCache && !instance ? instances[o].value(e.name) : nullptr;
        if (cached && !gone(cached->object)) {
            // Open in the other orientation only: this half shares its object.
            KSObject *object = cached->object;
            instance = createWidgetInstance(e.name, window);
            instance->object = object;
            object->userData = instance.data();
            KSObject *parent = e.hidden ? hiddenWidgets.data() : container(window);
            if (parent)
                app->Reparent(object, parent);
            object->setZValue(e.z.toDouble());
            object->setPos(integerPart(e.x), integerPart(e.y));
            Widget *widget = instance->widget;
            if (!e.hidden && widget && !widget->generator) {
                if (window == setWindow)
                    addToSnapper(instance);
                unload(widget->barIcon, true);
            }
            callScript(object, QStringLiteral("onWidgetLoad"));
            if (e.hidden)
                callScript(object, QStringLiteral("onUnload"));
            continue;
        }

        if (!instance) {
            Widget *widget = catalogue.value(uniqueIdOf(e.name));
            if (!widget) {
                orphans << e.name;
                continue;
            }
            const bool takesIcon = !widget->generator && !e.hidden;
            if (takesIcon && widget->barIcon) {
                callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
                unload(widget->barIcon, true);
            }
            instance = createWidgetInstance(e.name, window);
            KSObject *parent = e.hidden ? hiddenWidgets.data() : container(window);
            KSObject *object =
                parent ? app->Load(widget->objectFile, parent, e.name, true, instance.data()) : nullptr;
            if (!instance)
                continue;
            if (!object) {
                // Nothing to show: no instance, and the icon goes back into the bar. The
                // entry stays for the next start.
                if (takesIcon)
                    loadWidgetIcon(instance);
                removeWidgetInstance(instance);
                continue;
            }
            completeWidgetInstance(object, true);
            object->setZValue(e.z.toDouble());
            object->setPos(integerPart(e.x), integerPart(e.y));
            if (!e.hidden && window == setWindow)
                addToSnapper(instance);
            callScript(object, QStringLiteral("onWidgetLoad"));
            if (e.hidden)
                callScript(object, QStringLiteral("onUnload"));
            continue;
        }

        placeInstance(instance, e, window, setWindow);
    }

    // Entries of widgets that are no longer installed go with the next save.
    layoutSets.removeOrphans(orphans, c);

    if (KSImage *background = qobject_cast<KSImage *>(findObject(QStringLiteral("MAIN.Background"))))
        background->setImage(layoutSets.store().background());

    WidgetInstance *otherLock = layoutSets.landscapeCache ? instances[o].value(QStringLiteral("WLOCKW")) : nullptr;
    showDragLockWidget(otherLock ? otherLock->object.data() : nullptr, false);
    applyingLayout = false;
}

void KSMainProvider::placeInstance(WidgetInstance *instance, const WidgetInfo &e, int window, int setWindow)
{
    KSObject *object = instance->object;
    if (gone(object))
        return;
    const bool wasHidden = isHidden(object);
    if (!e.hidden) {
        KSObject *target = container(window);
        // A shared object may stand in the other orientation's window or in the cache.
        if (target && (instance->window != window || wasHidden || object->parent != target))
            app->Reparent(object, target);
    } else if (!wasHidden && hiddenWidgets) {
        app->Reparent(object, hiddenWidgets);
    }
    instance->window = window;
    object->setZValue(e.z.toDouble());
    object->setPos(integerPart(e.x), integerPart(e.y));
    if (!e.hidden && window == setWindow)
        addToSnapper(instance);
    Widget *widget = instance->widget;
    const bool generator = widget && widget->generator;
    if (!wasHidden && e.hidden) {
        if (!generator)
            loadWidgetIcon(instance);
    } else if (wasHidden && !e.hidden && !generator && widget && widget->barIcon) {
        callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
        unload(widget->barIcon, true);
    }
    if (!(wasHidden && e.hidden)) {
        if (wasHidden)
            callScript(object, QStringLiteral("onWidgetLoad"));
        if (e.hidden)
            callScript(object, QStringLiteral("onUnload"));
    }
}

void KSMainProvider::showDragLockWidget(KSObject *shared, bool closeIcon)
{
    const int c = layoutSets.store().currentIndex;
    const QString lockId = QStringLiteral("WLOCKW");
    WidgetInstance *lock = instances[c].value(lockId);
    if (!switcher.savedDragLock || lock) {
        if (layoutSets.store().get(lockId) && lock && lock->object)
            app->BringToFront(lock->object);
        return;
    }
    // While the user's drag lock is on, the drag-lock widget stands in every layout.
    Widget *widget = catalogue.value(QStringLiteral("WLOCK"));
    KSObject *window = container(switcher.currentWindow);
    if (!widget || !window)
        return;
    if (!gone(shared)) {
        WidgetInstance *instance = createWidgetInstance(lockId, switcher.currentWindow);
        instance->object = shared;
        app->Reparent(shared, window);
        app->BringToFront(shared);
        shared->setPos(100, 100);
        addToSnapper(instance);
        unload(widget->barIcon, true);
        shared->userData = instance;
        callScript(shared, QStringLiteral("onWidgetLoad"));
        return;
    }
    if (closeIcon)
        callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
    QPointer<WidgetInstance> instance = createWidgetInstance(lockId, switcher.currentWindow);
    KSObject *object = app->Load(widget->objectFile, window, lockId, true, instance.data());
    if (object && instance) {
        unload(widget->barIcon, true);
        completeWidgetInstance(object, true);
        object->setPos(100, 100);
        app->BringToFront(object);
        addToSnapper(instance);
        callScript(object, QStringLiteral("onWidgetLoad"));
    } else if (instance) {
        removeWidgetInstance(instance);
    }
}

// ---------------------------------------------------------------------------------------
// Turns of the view and the landscape cache.

void KSMainProvider::landscapeChanged(bool landscape)
{
    // A slide still running would go on moving containers the turn places anew and
    // would hand the slide's drag lock to the new orientation as the user's: it ends
    // here, where it was going, and switches queued behind it start after the turn.
    const bool slideEnded = switcher.finishSlideNow(!landscape);
    resizeObjects();
    layoutSets.cancelDelayedSave();
    // The half shown so far goes to the file of the orientation left.
    layoutSets.store().save(layoutSets.layoutFile(!landscape, layoutSets.store().currentSet), false);

    const int set = layoutSets.layoutSetSetting(landscape);
    const QString setText = QString::number(set);
    snapper.clear();
    switcher.savedDragLock = app->getDragLock();
    if (!layoutSets.landscapeCache) {
        const QString file = layoutSets.layoutFile(landscape, setText);
        if (layoutSets.store().load(file, 0))
            layoutSets.store().currentSet = setText;
        else
            layoutSets.createLayout(landscape, setText);
        QSettings settings;
        const QChar half = landscape ? QLatin1Char('L') : QLatin1Char('P');
        SettingsStore::storeSetting(settings, QStringLiteral("main/currentLayoutSet") + half, setText);
        switcher.currentLayout = set;
        applyLayout(false);
    } else {
        layoutSets.store().currentSet = setText;
        switcher.currentLayout = set;
        loadCachedLayout(landscape);
    }

    QString layoutChanged = QStringLiteral("LayoutChanged");
    app->RaiseEvent(layoutChanged, QList<QScriptValue>());

    const int remembered = switcher.rememberedWindow(landscape ? 1 : 0, switcher.currentLayout);
    if (remembered != switcher.currentWindow && container(remembered)) {
        if (KSObject *old = container(switcher.currentWindow)) {
            old->setVisible(false);
            old->setPos(0, app->height());
        }
        switcher.currentWindow = remembered;
        KSObject *shown = container(remembered);
        shown->setPos(0, 0);
        shown->setVisible(true);
        QString windowChanged = QStringLiteral("WindowChanged");
        app->RaiseEvent(windowChanged, QList<QScriptValue>());
    }
    switcher.showPW();
    if (slideEnded)
        switcher.endSlide();
}

void KSMainProvider::cacheLayout()
{
    const int c = layoutSets.store().currentIndex;
    const int o = 1 - c;
    const bool otherLandscape = !app->landscape();
    const QString otherSet = QString::number(layoutSets.layoutSetSetting(otherLandscape));
    layoutSets.store().load(layoutSets.layoutFile(otherLandscape, otherSet), o);

    QStringList orphans;
    const QList<WidgetInfo> entries = layoutSets.store().snapshot(o);
    for (const WidgetInfo &e : entries) {
        Widget *widget = catalogue.value(uniqueIdOf(e.name));
        if (!widget) {
            orphans << e.name;
            continue;
        }
        WidgetInstance *shown = layoutSets.store().contains(e.name, c) ? instances[c].value(e.name) : nullptr;
        QPointer<WidgetInstance> instance = createWidgetInstance(o, e.name, e.window);
        if (shown) {
            // Both orientations hold the widget: one object serves them.
            instance->object = shown->object;
            continue;
        }
        KSObject *cache = layoutSets.widgetsCache;
        KSObject *object = cache ? app->Load(widget->objectFile, cache, e.name, true, instance.data()) : nullptr;
        if (!instance || !object)
            continue;
        instance->object = object;
        object->rareToSet().dropKey += widget->generator ? QStringLiteral("$GWidget$") : QStringLiteral("$Widget$");
        if (widget->generator)
            connect(object, &KSObject::dragFailed, this, &KSMainProvider::dragFailed, Qt::UniqueConnection);
        connect(object, &KSObject::dragged, this, &KSMainProvider::dragged, Qt::UniqueConnection);
        connect(object, &KSObject::dragging, this, &KSMainProvider::dragging, Qt::UniqueConnection);
        connect(object, &KSObject::iconized, this, &KSMainProvider::iconized, Qt::UniqueConnection);
        connect(object, &KSObject::iconizing, this, &KSMainProvider::iconizing, Qt::UniqueConnection);
        object->setIconizeObjectFile(widget->hasIcon() ? widget->iconFile : QString(), false);
        object->userData = instance.data();
    }
    layoutSets.removeOrphans(orphans, o);
}

void KSMainProvider::loadCachedLayout(bool landscape)
{
    const int c = layoutSets.store().currentIndex;
    const int o = 1 - c;
    const int setWindow = switcher.rememberedWindow(landscape ? 1 : 0, switcher.currentLayout);
    const QString lockId = QStringLiteral("WLOCKW");

    // Widgets the new orientation does not hold wait in the cache; their instances stay
    // for the turn back.
    QList<QPointer<WidgetInstance>> leaving;
    for (WidgetInstance *instance : qAsConst(instances[c])) {
        if (switcher.savedDragLock && instance->id == lockId)
            continue;
        if (!layoutSets.store().contains(instance->id, o))
            leaving << instance;
    }
    for (const QPointer<WidgetInstance> &instance : qAsConst(leaving)) {
        if (!instance || gone(instance->object))
            continue;
        KSObject *object = instance->object;
        // A widget put away among the hidden ones had its "onUnload" when it was hidden.
        if (!isHidden(object))
            callScript(object, QStringLiteral("onUnload"));
        if (!instance || gone(instance->object))
            continue;
        if (layoutSets.widgetsCache)
            app->Reparent(instance->object, layoutSets.widgetsCache);
        Widget *widget = instance->widget;
        if (!layoutSets.store().isHidden(instance->id, c) && widget && !widget->generator)
            loadWidgetIcon(instance);
    }

    app->clearCommands();

    QStringList orphans;
    const QList<WidgetInfo> entries = layoutSets.store().snapshot(o);
    for (const WidgetInfo &e : entries) {
        int window = e.window;
        if (!container(window)) {
            window = 0;
            layoutSets.store().setWindow(e.name, window);
        }
        WidgetInstance *old = instances[c].value(e.name);
        QPointer<WidgetInstance> instance = instances[o].value(e.name);
        if (!old) {
            Widget *widget = catalogue.value(uniqueIdOf(e.name));
            if (!widget) {
                orphans << e.name;
                continue;
            }
            if (!instance)
                continue;
            if (!widget->generator && !e.hidden && widget->barIcon) {
                callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
                unload(widget->barIcon, true);
            }
            if (!instance || gone(instance->object))
                continue;
            KSObject *object = instance->object;
            KSObject *parent = e.hidden ? hiddenWidgets.data() : container(window);
            if (parent)
                app->Reparent(object, parent);
            instance->window = window;
            object->userData = instance.data();
            object->setZValue(e.z.toDouble());
            object->setPos(integerPart(e.x), integerPart(e.y));
            if (!e.hidden && window == setWindow)
                addToSnapper(instance);
            callScript(object, QStringLiteral("onWidgetLoad"));
            if (e.hidden)
                callScript(object, QStringLiteral("onUnload"));
            continue;
        }
        // Open in both orientations: the shared object moves to where the new one keeps
        // it, and from now on names the new orientation's instance.
        if (gone(old->object))
            continue;
        if (!instance) {
            instance = createWidgetInstance(o, e.name, old->window);
            instance->object = old->object;
        }
        instance->object->userData = instance.data();
        placeInstance(instance, e, window, setWindow);
    }
    layoutSets.removeOrphans(orphans, o);

    // The drag-lock widget that stood in the old orientation without an entry goes over
    // to the new one instead of being loaded twice.
    WidgetInstance *oldLock = instances[c].value(lockId);
    QPointer<KSObject> lockObject = oldLock ? oldLock->object : nullptr;
    if (oldLock && !layoutSets.store().contains(lockId, c))
        removeWidgetInstance(oldLock);

    layoutSets.store().currentIndex = o;
    if (KSImage *background = qobject_cast<KSImage *>(findObject(QStringLiteral("MAIN.Background"))))
        background->setImage(layoutSets.store().background());
    showDragLockWidget(lockObject, !oldLock);
}
