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

WidgetInstance *KSMainProvider::createWidgetInstance(QString id, int window)
{
    return createWidgetInstance(layoutSets.store().currentIndex, id, window);
}

WidgetInstance *KSMainProvider::createWidgetInstance(int half, const QString &id, int window)
{
    return instances.create(half, id, catalogue.value(uniqueIdOf(id)), window == -1 ? switcher.currentWindow : window);
}

void KSMainProvider::completeWidgetInstance(KSObject *object, bool full)
{
    if (!object)
        return;
    WidgetInstance *instance = instances[layoutSets.store().currentIndex].value(object->id);
    if (!instance)
        return;
    instance->object = object;
    object->userData = instance;
    if (!full)
        return;
    Widget *widget = instance->widget;
    const bool generator = widget && widget->generator;
    object->rareToSet().dropKey = generator ? QStringLiteral("$GWidget$") : QStringLiteral("$Widget$");
    if (widget)
        object->setIconizeObjectFile(widget->hasIcon() ? widget->iconFile : QString(), false);
    watchWidget(object, generator);
}

void KSMainProvider::removeWidgetInstance(WidgetInstance *instance)
{
    instances.remove(layoutSets.store().currentIndex, instance);
}

KSObject *KSMainProvider::showWidget(QString uniqueId, int x, int y, bool record, bool hidden)
{
    const QString id = uniqueId + QLatin1Char('W');
    const int c = layoutSets.store().currentIndex;
    WidgetInstance *existing = instances[c].value(id);
    if (existing && gone(existing->object)) {
        // Its object was unloaded by a script: the widget opens anew.
        removeWidgetInstance(existing);
        existing = nullptr;
    }
    // Hidden by the layout, or opened hidden at start-up (which records nothing).
    if (existing && !layoutSets.store().isHidden(id) && !isHidden(existing->object))
        return nullptr;
    Widget *widget = catalogue.value(uniqueId);
    if (!widget || widget->generator)
        return nullptr;

    const bool wasHidden = existing != nullptr;
    QPointer<WidgetInstance> instance = wasHidden ? existing : createWidgetInstance(id, -1);
    KSObject *object = instance->object;

    if (!hidden && widget->barIcon) {
        callScript(widget->barIcon, QStringLiteral("onWidgetClosing"));
        unload(widget->barIcon, true);
    }

    const int o = 1 - c;
    WidgetInstance *cached = layoutSets.landscapeCache ? instances[o].value(id) : nullptr;
    if (!cached) {
        if (!wasHidden) {
            object = openNewObject(instance, widget, x, y, hidden);
            if (!object)
                return nullptr;
        } else if (!hidden) {
            // The hidden object comes back where it was.
            if (KSObject *window = container(switcher.currentWindow))
                app->Reparent(object, window);
            addToSnapper(instance);
            callScript(object, QStringLiteral("onWidgetLoad"));
        }
    } else {
        // The other orientation keeps the widget's object: this instance shares it.
        object = cached->object;
        if (!object)
            return nullptr;
        completeWidgetInstance(object, false);
        if (hidden) {
            if (hiddenWidgets)
                app->Reparent(object, hiddenWidgets);
        } else {
            if (KSObject *window = container(switcher.currentWindow))
                app->Reparent(object, window);
            addToSnapper(instance);
        }
        app->BringToFront(object);
        object->setPos(x, y);
        callScript(object, QStringLiteral("onWidgetLoad"));
        if (hidden)
            callScript(object, QStringLiteral("onUnload"));
    }

    if (!object || object->isMarkedForDeletion())
        return nullptr;
    if (record)
        recordPosition(object, true, switcher.currentWindow);
    layoutSets.store().setHidden(id, hidden);
    return object;
}

KSObject *KSMainProvider::openNewObject(QPointer<WidgetInstance> instance, Widget *widget, int x, int y, bool hidden)
{
    if (!instance)
        return nullptr;
    QString id = instance->id;
    KSObject *parent = hidden ? hiddenWidgets.data() : container(switcher.currentWindow);
    KSObject *object = parent ? app->Load(widget->objectFile, parent, id, true, nullptr) : nullptr;
    // A script of the object may have closed it while it loaded.
    if (!instance)
        return nullptr;
    if (!object) {
        // Nothing to show: no instance, and the icon goes back into the bar.
        if (!hidden)
            loadWidgetIcon(instance);
        removeWidgetInstance(instance);
        return nullptr;
    }
    completeWidgetInstance(object, true);
    app->BringToFront(object);
    object->setPos(x, y);
    if (!hidden)
        addToSnapper(instance);
    callScript(object, QStringLiteral("onWidgetLoad"));
    if (hidden)
        callScript(object, QStringLiteral("onUnload"));
    return object;
}

void KSMainProvider::hideWidget(WidgetInstance *instance, bool saveLayout)
{
    if (!instance || isHidden(instance->object))
        return;
    layoutSets.store().setHidden(instance->id, true);
    closeWidget(instance, false, saveLayout, false, true);
}

void KSMainProvider::closeWidget(QPointer<WidgetInstance> instance, bool callClosing, bool saveLayout, bool forget,
                                 bool hide)
{
    if (!instance)
        return;
    if (callClosing)
        callScript(instance->object, QStringLiteral("onWidgetClosing"));
    if (!instance)
        return;
    const QString id = instance->id;
    Widget *widget = instance->widget;
    KSObject *object = instance->object;

    if (widget && widget->generator) {
        if (forget)
            layoutSets.store().remove(id);
        if (saveLayout)
            layoutSets.saveCurrentLayout();
        unload(object, true);
        removeWidgetInstance(instance);
        return;
    }

    const int o = 1 - layoutSets.store().currentIndex;
    const bool cached = layoutSets.landscapeCache && instances[o].contains(id);
    const bool wasHidden = isHidden(object);
    if (hide) {
        if (wasHidden)
            return;
        if (!gone(object)) {
            callScript(object, QStringLiteral("onUnload"), true);
            if (!instance)
                return;
            if (hiddenWidgets && !gone(instance->object))
                app->Reparent(instance->object, hiddenWidgets);
        }
        snapping.snapper().remove(&instance->snapEntry);
        loadWidgetIcon(instance);
        if (forget)
            layoutSets.store().remove(id);
        if (saveLayout)
            layoutSets.saveCurrentLayout();
        return;
    }

    if (!cached) {
        unload(object, !wasHidden);
    } else if (!gone(object)) {
        if (!wasHidden)
            callScript(object, QStringLiteral("onUnload"), true);
        if (layoutSets.widgetsCache && !gone(object)) {
            app->Reparent(object, layoutSets.widgetsCache);
            object->userData = instances[o].value(id);
        }
    }
    if (forget)
        layoutSets.store().remove(id);
    if (saveLayout)
        layoutSets.saveCurrentLayout();
    if (!instance)
        return;
    if (!wasHidden)
        loadWidgetIcon(instance);
    removeWidgetInstance(instance);
}

KSObject *KSMainProvider::findWidget(QString uniqueId)
{
    WidgetInstance *instance = instances[layoutSets.store().currentIndex].value(uniqueId + QLatin1Char('W'));
    if (!instance || !instance->object || instance->object->isMarkedForDeletion() || isHidden(instance->object))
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
                unload(object, true);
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
    unload(widget->barIcon, true);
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
            openNewObject(createWidgetInstance(iconSwap.newGeneratorId(fields.at(0)), -1), widget, x, y, hidden);
        else
            showWidget(fields.at(0), x, y, false, hidden);
    }
    SettingsStore::storeSetting(settings, key, kept.join(QLatin1Char(';')));
}

void KSMainProvider::addToSnapper(WidgetInstance *instance)
{
    snapping.add(instance, switcher.currentWindow);
}
