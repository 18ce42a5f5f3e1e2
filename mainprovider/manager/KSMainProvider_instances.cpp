#include "KSMainProvider.h"

#include "IApplication.h"
#include "KSMainProvider_p.h"
#include "KSObject.h"
#include "SettingsStore.h"
#include "Widget.h"
#include "WidgetInstance.h"

#include <QSettings>

// ---------------------------------------------------------------------------------------
// Widget instances.

KSObject *KSMainProvider::showWidget(QString uniqueId, int x, int y, bool record, bool hidden)
{
    const QString id = uniqueId + QLatin1Char('W');
    const int c = layoutSets.store().currentIndex;
    WidgetInstance *existing = instances[c].value(id);
    if (existing && gone(existing->object)) {
        // Its object was unloaded by a script: the widget opens anew.
        instances.remove(layoutSets.store().currentIndex, existing);
        existing = nullptr;
    }
    // Hidden by the layout, or opened hidden at start-up (which records nothing).
    if (existing && !layoutSets.store().isHidden(id) && !windows.isHidden(existing->object))
        return nullptr;
    Widget *widget = catalogue.value(uniqueId);
    if (!widget || widget->generator)
        return nullptr;

    const bool wasHidden = existing != nullptr;
    QPointer<WidgetInstance> instance =
        wasHidden ? existing : instances.create(layoutSets.store().currentIndex, id, place.window());
    KSObject *object = instance->object;

    if (!hidden && widget->barIcon) {
        callScript(app, widget->barIcon, QStringLiteral("onWidgetClosing"));
        unload(app, widget->barIcon, true);
    }

    const int o = 1 - c;
    WidgetInstance *cached = layoutSets.landscapeCache() ? instances[o].value(id) : nullptr;
    if (!cached) {
        if (!wasHidden) {
            object = openNewObject(instance, widget, x, y, hidden);
            if (!object)
                return nullptr;
        } else if (!hidden) {
            // The hidden object comes back where it was.
            if (KSObject *window = windows.container(place.window()))
                app->Reparent(object, window);
            snapping.add(instance);
            callScript(app, object, QStringLiteral("onWidgetLoad"));
        }
    } else {
        // The other orientation keeps the widget's object: this instance shares it.
        object = cached->object;
        if (!object)
            return nullptr;
        instances.complete(layoutSets.store().currentIndex, object, false);
        if (hidden) {
            if (KSObject *hiddenWidgets = windows.hiddenParent())
                app->Reparent(object, hiddenWidgets);
        } else {
            if (KSObject *window = windows.container(place.window()))
                app->Reparent(object, window);
            snapping.add(instance);
        }
        app->BringToFront(object);
        object->setPos(x, y);
        callScript(app, object, QStringLiteral("onWidgetLoad"));
        if (hidden)
            callScript(app, object, QStringLiteral("onUnload"));
    }

    if (!object || object->isMarkedForDeletion())
        return nullptr;
    if (record)
        recordPosition(object, true, place.window());
    layoutSets.store().setHidden(id, hidden);
    return object;
}

KSObject *KSMainProvider::openNewObject(QPointer<WidgetInstance> instance, Widget *widget, int x, int y, bool hidden)
{
    if (!instance)
        return nullptr;
    QString id = instance->id;
    KSObject *parent = hidden ? windows.hiddenParent() : windows.container(place.window());
    KSObject *object = parent ? app->Load(widget->objectFile, parent, id, true, nullptr) : nullptr;
    // A script of the object may have closed it while it loaded.
    if (!instance)
        return nullptr;
    if (!object) {
        // Nothing to show: no instance, and the icon goes back into the bar.
        if (!hidden)
            widgetsBar.loadWidgetIcon(instance);
        instances.remove(layoutSets.store().currentIndex, instance);
        return nullptr;
    }
    instances.complete(layoutSets.store().currentIndex, object, true);
    app->BringToFront(object);
    object->setPos(x, y);
    if (!hidden)
        snapping.add(instance);
    callScript(app, object, QStringLiteral("onWidgetLoad"));
    if (hidden)
        callScript(app, object, QStringLiteral("onUnload"));
    return object;
}

void KSMainProvider::hideWidget(WidgetInstance *instance, bool saveLayout)
{
    if (!instance || windows.isHidden(instance->object))
        return;
    layoutSets.store().setHidden(instance->id, true);
    placement.closeWidget(instance, false, saveLayout, false, true);
}

KSObject *KSMainProvider::findWidget(QString uniqueId)
{
    WidgetInstance *instance = instances[layoutSets.store().currentIndex].value(uniqueId + QLatin1Char('W'));
    if (!instance || gone(instance->object) || windows.isHidden(instance->object))
        return nullptr;
    return instance->object;
}

bool KSMainProvider::removeWidget(QString uniqueId)
{
    // Out of the catalogue first: the scripts run while its objects unload find it gone.
    Widget *widget = catalogue.take(uniqueId);
    if (!widget)
        return true;
    const int c = layoutSets.store().currentIndex;
    // With the landscape cache both orientations' instances may share one object: it
    // unloads, with its "onUnload", once.
    QList<KSObject *> unloaded;
    for (const int half : {c, 1 - c}) {
        const QList<QPointer<WidgetInstance>> open = widget->instances[half];
        widget->instances[half].clear();
        for (const QPointer<WidgetInstance> &instance : open) {
            if (!instance)
                continue;
            KSObject *object = instance->object;
            if (object && !unloaded.contains(object)) {
                unloaded << object;
                unload(app, object, true);
            }
            if (!instance)
                continue;
            if (instances[half].value(instance->id) == instance)
                instances[half].remove(instance->id);
            layoutSets.store().remove(instance->id, half);
            snapping.snapper().remove(&instance->snapEntry);
            delete instance.data();
        }
    }
    unload(app, widget->barIcon, true);
    delete widget;
    return true;
}

void KSMainProvider::openStartupWidgets()
{
    QSettings settings;
    const QString key = QStringLiteral("main/loadAtStartup");
    const QStringList items = settings.value(key, QString()).toString().split(QLatin1Char(';'), Qt::KeepEmptyParts);
    QStringList kept;
    for (const QString &item : items) {
        const QStringList fields = item.split(QLatin1Char('|'), Qt::KeepEmptyParts);
        Widget *widget = catalogue.value(fields.at(0));
        // Entries of widgets that are not installed go, unless the catalogue could not
        // be read whole: then they may name widgets it did not reach.
        if (!widget) {
            if (!catalogue.complete())
                kept << item;
            continue;
        }
        kept << item;
        if (firstInstance(widget, layoutSets.store().currentIndex) || fields.size() != 4)
            continue;
        const int x = fields.at(1).toInt(nullptr, 10);
        const int y = fields.at(2).toInt(nullptr, 10);
        const bool hidden = fields.at(3) == QLatin1String("Y");
        // A generator's entry opens a new copy, as its icon dragged out gives one.
        if (widget->generator)
            openNewObject(instances.create(layoutSets.store().currentIndex, iconSwap.newGeneratorId(fields.at(0)),
                                           place.window()),
                          widget, x, y, hidden);
        else
            showWidget(fields.at(0), x, y, false, hidden);
        // Kept while the bar stood at another side, the place may now be under it.
        WidgetInstance *opened = hidden ? nullptr : firstInstance(widget, layoutSets.store().currentIndex);
        if (opened && !gone(opened->object))
            widgetsBar.keepClear(opened->object);
    }
    SettingsStore::storeSetting(settings, key, kept.join(QLatin1Char(';')));
}
