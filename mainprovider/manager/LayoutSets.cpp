#include "LayoutSets.h"

#include "FileReplacement.h"
#include "IApplication.h"
#include "KSImage.h"
#include "KSMainProvider_p.h"
#include "KSObject.h"
#include "SettingsFile.h"
#include "SettingsStore.h"
#include "Widget.h"
#include "WidgetInfo.h"
#include "WidgetInstance.h"

#include <QFile>
#include <QSettings>
#include <QTimerEvent>
#include <QtMath>

#include <climits>

LayoutSets::LayoutSets(Host &host) : host(host) {}

// ---------------------------------------------------------------------------------------
// Layout files.

QString LayoutSets::layoutFile(bool landscape, const QString &set) const
{
    return app->appPath() + QStringLiteral("layouts/Layout") + (landscape ? QLatin1Char('L') : QLatin1Char('P')) + set +
           QStringLiteral(".xml");
}

void LayoutSets::createLayout(bool landscape, QString set)
{
    const int index = landscape && landscapeCache ? 1 : 0;
    layoutStore.clear(index);
    QString background;
    if (app->isVGA())
        background = landscape ? QStringLiteral("images/backgrounds/BackBigL.png")
                               : QStringLiteral("images/backgrounds/BackBigP.png");
    else
        background = landscape ? QStringLiteral("images/backgrounds/BackL.png")
                               : QStringLiteral("images/backgrounds/BackP.png");
    layoutStore.setBackground(background, index);
    if (!set.isEmpty() && landscape == app->landscape())
        layoutStore.currentSet = set;
    layoutStore.save(layoutFile(landscape, set), true, index);
}

QString LayoutSets::setKey(bool landscape)
{
    return QStringLiteral("main/currentLayoutSet") + (landscape ? QLatin1Char('L') : QLatin1Char('P'));
}

int LayoutSets::layoutSetSetting(bool landscape)
{
    const QString key = setKey(landscape);
    QSettings settings;
    const QString text = settings.value(key, QStringLiteral("0")).toString();
    bool ok = false;
    const int set = text.toInt(&ok, 10);
    if (ok && set >= 0 && set < host.layoutSetCount())
        return set;
    // The set becomes part of a layout file's name: anything but a set number is
    // replaced, in the settings too.
    settings.setValue(key, QStringLiteral("0"));
    SettingsFile::write(settings);
    return 0;
}

int LayoutSets::loadAtStart(QSettings &settings)
{
    // What layout writes cut short left goes at start; a layout written later removes the
    // temporaries of its own file.
    const QString layouts = app->appPath() + QStringLiteral("layouts");
    FileReplacement::removeStaleTemporariesIn(QFile::encodeName(layouts).toStdString());
    const bool landscape = app->landscape();
    const QString key = setKey(landscape);
    const int set = layoutSetSetting(landscape);
    const QString setText = QString::number(set);
    const QString file = layoutFile(landscape, setText);
    const int index = landscape && landscapeCache ? 1 : 0;
    // A layout file that cannot be read (or used) is created anew, as a missing one.
    const bool exists = layoutStore.load(file, index);
    if (exists)
        layoutStore.currentSet = setText;
    SettingsStore::storeSetting(settings, key, setText);
    layoutStore.currentIndex = index;
    if (!exists)
        createLayout(landscape, setText);
    if (landscapeCache) {
        // The other orientation's set waits in the other half; it changes neither the
        // current set nor the set returned.
        const QString otherSet = QString::number(layoutSetSetting(!landscape));
        const QString otherFile = layoutFile(!landscape, otherSet);
        if (!layoutStore.load(otherFile, 1 - index))
            createLayout(!landscape, otherSet);
    }
    return set;
}

void LayoutSets::saveCurrentLayout()
{
    layoutStore.save(layoutFile(app->landscape(), layoutStore.currentSet), false);
}

void LayoutSets::loadSet(bool landscape, int set)
{
    cancelDelayedSave();
    saveCurrentLayout();
    const QString setText = QString::number(set);
    layoutStore.currentSet = setText;
    if (!layoutStore.load(layoutFile(landscape, setText)))
        createLayout(landscape, setText);
}

void LayoutSets::setSaveTimer()
{
    if (saveTimer)
        killTimer(saveTimer);
    saveTimer = startTimer(saveDelay);
}

void LayoutSets::cancelDelayedSave()
{
    if (saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
    }
}

void LayoutSets::timerEvent(QTimerEvent *event)
{
    if (saveTimer && event->timerId() == saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
        if (app)
            saveCurrentLayout();
        return;
    }
    QObject::timerEvent(event);
}

void LayoutSets::removeOrphans(const QStringList &names, int half)
{
    if (!host.catalogueComplete())
        return;
    for (const QString &name : names)
        layoutStore.remove(name, half);
}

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
// Applying a layout and the drag-lock widget.

void LayoutSets::applyLayout(bool fromSwitch)
{
    const int c = layoutStore.currentIndex;
    const int o = 1 - c;
    const int setWindow = host.windowOfCurrentSet(app->landscape() ? 1 : 0);

    // Open instances that the layout does not hold close; the drag-lock widget stays
    // while the lock is on.
    QList<QPointer<WidgetInstance>> closing;
    for (WidgetInstance *instance : qAsConst(host.instanceTable(c))) {
        if (host.savedDragLock() && instance->id == QLatin1String("WLOCKW"))
            continue;
        if (!layoutStore.get(instance->id))
            closing << instance;
    }
    for (const QPointer<WidgetInstance> &instance : qAsConst(closing))
        host.closeWidget(instance, false, false, false, false);

    if (fromSwitch)
        app->clearCommands();

    applyingLayout = true;
    QStringList orphans;
    const QList<WidgetInfo> entries = layoutStore.snapshot(c);
    for (const WidgetInfo &e : entries) {
        const int window = windowOnScreen(e);
        QPointer<WidgetInstance> instance = host.instanceTable(c).value(e.name);
        if (instance && gone(instance->object)) {
            // Its object was unloaded by a script: the entry opens it anew.
            host.removeWidgetInstance(instance);
            instance = nullptr;
        }

        WidgetInstance *cached = landscapeCache && !instance ? host.instanceTable(o).value(e.name) : nullptr;
        if (cached && !gone(cached->object)) {
            // Open in the other orientation only: this half shares its object.
            KSObject *object = cached->object;
            instance = host.createWidgetInstance(e.name, window);
            instance->object = object;
            object->userData = instance.data();
            KSObject *parent = e.hidden ? host.hiddenWidgetsParent() : host.container(window);
            if (parent)
                app->Reparent(object, parent);
            object->setZValue(e.z.toDouble());
            object->setPos(integerPart(e.x), integerPart(e.y));
            Widget *widget = instance->widget;
            if (!e.hidden && widget && !widget->generator) {
                if (window == setWindow)
                    host.addToSnapper(instance);
                host.unload(widget->barIcon, true);
            }
            host.callScript(object, QStringLiteral("onWidgetLoad"));
            if (e.hidden)
                host.callScript(object, QStringLiteral("onUnload"));
            continue;
        }

        if (!instance) {
            Widget *widget = host.widgetOf(e.name);
            if (!widget) {
                orphans << e.name;
                continue;
            }
            const bool takesIcon = !widget->generator && !e.hidden;
            if (takesIcon && widget->barIcon) {
                host.callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
                host.unload(widget->barIcon, true);
            }
            instance = host.createWidgetInstance(e.name, window);
            KSObject *parent = e.hidden ? host.hiddenWidgetsParent() : host.container(window);
            KSObject *object =
                parent ? app->Load(widget->objectFile, parent, e.name, true, instance.data()) : nullptr;
            if (!instance)
                continue;
            if (!object) {
                // Nothing to show: no instance, and the icon goes back into the bar. The
                // entry stays for the next start.
                if (takesIcon)
                    host.loadWidgetIcon(instance);
                host.removeWidgetInstance(instance);
                continue;
            }
            host.completeWidgetInstance(object, true);
            enterHalf(instance, object, e, window, setWindow);
            continue;
        }

        placeInstance(instance, e, window, setWindow);
    }

    // Entries of widgets that are no longer installed go with the next save.
    removeOrphans(orphans, c);

    if (KSImage *background = qobject_cast<KSImage *>(host.findObject(QStringLiteral("MAIN.Background"))))
        background->setImage(layoutStore.background());

    WidgetInstance *otherLock = landscapeCache ? host.instanceTable(o).value(QStringLiteral("WLOCKW")) : nullptr;
    showDragLockWidget(otherLock ? otherLock->object.data() : nullptr, false);
    applyingLayout = false;
}

void LayoutSets::enterHalf(WidgetInstance *instance, KSObject *object, const WidgetInfo &e, int window,
                           int setWindow)
{
    object->setZValue(e.z.toDouble());
    object->setPos(integerPart(e.x), integerPart(e.y));
    if (!e.hidden && window == setWindow)
        host.addToSnapper(instance);
    host.callScript(object, QStringLiteral("onWidgetLoad"));
    if (e.hidden)
        host.callScript(object, QStringLiteral("onUnload"));
}

int LayoutSets::windowOnScreen(const WidgetInfo &e)
{
    if (host.container(e.window))
        return e.window;
    // A window this screen does not have: the widget opens in the first one.
    layoutStore.setWindow(e.name, 0);
    return 0;
}

void LayoutSets::placeInstance(WidgetInstance *instance, const WidgetInfo &e, int window, int setWindow)
{
    KSObject *object = instance->object;
    if (gone(object))
        return;
    const bool wasHidden = host.isHidden(object);
    if (!e.hidden) {
        KSObject *target = host.container(window);
        // A shared object may stand in the other orientation's window or in the cache.
        if (target && (instance->window != window || wasHidden || object->parent != target))
            app->Reparent(object, target);
    } else if (!wasHidden && host.hiddenWidgetsParent()) {
        app->Reparent(object, host.hiddenWidgetsParent());
    }
    instance->window = window;
    object->setZValue(e.z.toDouble());
    object->setPos(integerPart(e.x), integerPart(e.y));
    if (!e.hidden && window == setWindow)
        host.addToSnapper(instance);
    Widget *widget = instance->widget;
    const bool generator = widget && widget->generator;
    if (!wasHidden && e.hidden) {
        if (!generator)
            host.loadWidgetIcon(instance);
    } else if (wasHidden && !e.hidden && !generator && widget && widget->barIcon) {
        host.callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
        host.unload(widget->barIcon, true);
    }
    if (!(wasHidden && e.hidden)) {
        if (wasHidden)
            host.callScript(object, QStringLiteral("onWidgetLoad"));
        if (e.hidden)
            host.callScript(object, QStringLiteral("onUnload"));
    }
}

void LayoutSets::showDragLockWidget(KSObject *shared, bool closeIcon)
{
    const int c = layoutStore.currentIndex;
    const QString lockId = QStringLiteral("WLOCKW");
    WidgetInstance *lock = host.instanceTable(c).value(lockId);
    if (!host.savedDragLock() || lock) {
        if (layoutStore.get(lockId) && lock && lock->object)
            app->BringToFront(lock->object);
        return;
    }
    // While the user's drag lock is on, the drag-lock widget stands in every layout.
    Widget *widget = host.widgetOf(lockId);
    KSObject *window = host.container(host.shownWindow());
    if (!widget || !window)
        return;
    if (!gone(shared)) {
        WidgetInstance *instance = host.createWidgetInstance(lockId, host.shownWindow());
        instance->object = shared;
        app->Reparent(shared, window);
        app->BringToFront(shared);
        shared->setPos(100, 100);
        host.addToSnapper(instance);
        host.unload(widget->barIcon, true);
        shared->userData = instance;
        host.callScript(shared, QStringLiteral("onWidgetLoad"));
        return;
    }
    if (closeIcon)
        host.callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
    QPointer<WidgetInstance> instance = host.createWidgetInstance(lockId, host.shownWindow());
    KSObject *object = app->Load(widget->objectFile, window, lockId, true, instance.data());
    if (object && instance) {
        host.unload(widget->barIcon, true);
        host.completeWidgetInstance(object, true);
        object->setPos(100, 100);
        app->BringToFront(object);
        host.addToSnapper(instance);
        host.callScript(object, QStringLiteral("onWidgetLoad"));
    } else if (instance) {
        host.removeWidgetInstance(instance);
    }
}

// ---------------------------------------------------------------------------------------
// The landscape cache.

void LayoutSets::cacheLayout()
{
    const int c = layoutStore.currentIndex;
    const int o = 1 - c;
    const bool otherLandscape = !app->landscape();
    const QString otherSet = QString::number(layoutSetSetting(otherLandscape));
    layoutStore.load(layoutFile(otherLandscape, otherSet), o);

    QStringList orphans;
    const QList<WidgetInfo> entries = layoutStore.snapshot(o);
    for (const WidgetInfo &e : entries) {
        Widget *widget = host.widgetOf(e.name);
        if (!widget) {
            orphans << e.name;
            continue;
        }
        WidgetInstance *shown = layoutStore.contains(e.name, c) ? host.instanceTable(c).value(e.name) : nullptr;
        QPointer<WidgetInstance> instance = host.createWidgetInstance(o, e.name, e.window);
        if (shown) {
            // Both orientations hold the widget: one object serves them.
            instance->object = shown->object;
            continue;
        }
        KSObject *cache = widgetsCache;
        KSObject *object = cache ? app->Load(widget->objectFile, cache, e.name, true, instance.data()) : nullptr;
        if (!instance || !object)
            continue;
        instance->object = object;
        object->rareToSet().dropKey += widget->generator ? QStringLiteral("$GWidget$") : QStringLiteral("$Widget$");
        host.watchWidget(object, widget->generator);
        object->setIconizeObjectFile(widget->hasIcon() ? widget->iconFile : QString(), false);
        object->userData = instance.data();
    }
    removeOrphans(orphans, o);
}

void LayoutSets::loadCachedLayout(bool landscape)
{
    const int c = layoutStore.currentIndex;
    const int o = 1 - c;
    const int setWindow = host.windowOfCurrentSet(landscape ? 1 : 0);
    const QString lockId = QStringLiteral("WLOCKW");

    // Widgets the new orientation does not hold wait in the cache; their instances stay
    // for the turn back.
    QList<QPointer<WidgetInstance>> leaving;
    for (WidgetInstance *instance : qAsConst(host.instanceTable(c))) {
        if (host.savedDragLock() && instance->id == lockId)
            continue;
        if (!layoutStore.contains(instance->id, o))
            leaving << instance;
    }
    for (const QPointer<WidgetInstance> &instance : qAsConst(leaving)) {
        if (!instance || gone(instance->object))
            continue;
        KSObject *object = instance->object;
        // A widget put away among the hidden ones had its "onUnload" when it was hidden.
        if (!host.isHidden(object))
            host.callScript(object, QStringLiteral("onUnload"));
        if (!instance || gone(instance->object))
            continue;
        if (widgetsCache)
            app->Reparent(instance->object, widgetsCache);
        Widget *widget = instance->widget;
        if (!layoutStore.isHidden(instance->id, c) && widget && !widget->generator)
            host.loadWidgetIcon(instance);
    }

    app->clearCommands();

    QStringList orphans;
    const QList<WidgetInfo> entries = layoutStore.snapshot(o);
    for (const WidgetInfo &e : entries) {
        const int window = windowOnScreen(e);
        WidgetInstance *old = host.instanceTable(c).value(e.name);
        QPointer<WidgetInstance> instance = host.instanceTable(o).value(e.name);
        if (!old) {
            Widget *widget = host.widgetOf(e.name);
            if (!widget) {
                orphans << e.name;
                continue;
            }
            if (!instance)
                continue;
            if (!widget->generator && !e.hidden && widget->barIcon) {
                host.callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
                host.unload(widget->barIcon, true);
            }
            if (!instance || gone(instance->object))
                continue;
            KSObject *object = instance->object;
            KSObject *parent = e.hidden ? host.hiddenWidgetsParent() : host.container(window);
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
        if (!instance) {
            instance = host.createWidgetInstance(o, e.name, old->window);
            instance->object = old->object;
        }
        instance->object->userData = instance.data();
        placeInstance(instance, e, window, setWindow);
    }
    removeOrphans(orphans, o);

    // The drag-lock widget that stood in the old orientation without an entry goes over
    // to the new one instead of being loaded twice.
    WidgetInstance *oldLock = host.instanceTable(c).value(lockId);
    QPointer<KSObject> lockObject = oldLock ? oldLock->object : nullptr;
    if (oldLock && !layoutStore.contains(lockId, c))
        host.removeWidgetInstance(oldLock);

    layoutStore.currentIndex = o;
    if (KSImage *background = qobject_cast<KSImage *>(host.findObject(QStringLiteral("MAIN.Background"))))
        background->setImage(layoutStore.background());
    showDragLockWidget(lockObject, !oldLock);
}
