#include "WidgetIconSwap.h"

#include "IApplication.h"
#include "KSMainProvider_p.h"
#include "KSObject.h"
#include "LayoutSets.h"
#include "LayoutSwitcher.h"
#include "TransformationParam.h"
#include "Widget.h"
#include "WidgetCatalogue.h"
#include "WidgetInstance.h"
#include "WidgetsBar.h"

WidgetIconSwap::WidgetIconSwap(Host &host, LayoutSets &sets, WidgetsBar &bar, const WidgetCatalogue &catalogue,
                               const LayoutSwitcher &switcher)
    : host(host), layoutSets(sets), widgetsBar(bar), catalogue(catalogue), switcher(switcher)
{
}

void WidgetIconSwap::loadWidgetIcon(WidgetInstance *instance)
{
    if (!instance)
        return;
    if (KSObject *icon = widgetsBar.loadInstanceIcon(instance->widget, instance->id))
        initWidgetIcon(instance, icon);
}

void WidgetIconSwap::initWidgetIcon(WidgetInstance *instance, KSObject *icon)
{
    Widget *widget = instance ? instance->widget.data() : nullptr;
    if (!widget || !icon)
        return;
    WidgetsBar::initIcon(widget, icon);
    host.callScript(icon, QStringLiteral("onWidgetLoad"));
    host.watchIcon(icon);
}

void WidgetIconSwap::iconizing(bool toIcon, KSObject *o, void **userData, QString *newId, KSObject **newObject)
{
    if (!o)
        return;
    host.callScript(o, QStringLiteral("onWidgetClosing"));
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

    WidgetInstance *existing = host.instanceTable(c).value(id);
    KSObject *hiddenWidgets = host.hiddenWidgetsParent();
    if (existing && (layoutSets.store().isHidden(id) || host.isHidden(existing->object)) && hiddenWidgets) {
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
    const QString uniqueId = uniqueIdOf(id);
    Widget *widget = catalogue.value(uniqueId);
    if (!widget)
        return;
    if (widget->generator) {
        id = newGeneratorId(uniqueId);
        *newId = id;
    }
    WidgetInstance *instance = host.instanceTable(c).value(id);
    if (!instance)
        instance = host.createWidgetInstance(id, -1);
    *userData = instance;
    iconizingInstance = instance;
}

QString WidgetIconSwap::newGeneratorId(const QString &uniqueId) const
{
    const QString prefix = uniqueId + QLatin1Char('%') + QString::number(switcher.currentLayout) + QLatin1Char('%') +
                           QString::number(switcher.currentWindow) +
                           (app->landscape() ? QStringLiteral("L%") : QStringLiteral("P%"));
    for (int n = 0;; ++n) {
        QString candidate = prefix + QString::number(n) + QLatin1Char('%');
        bool taken = false;
        for (const QPointer<KSObject> &window : host.windowContainers())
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
        QPointer<WidgetInstance> pending = iconizingInstance;
        iconizingInstance = nullptr;
        if (!newObject) {
            // The widget's object file did not load: no instance, the icon back.
            if (pending && gone(pending->object)) {
                loadWidgetIcon(pending);
                host.removeWidgetInstance(pending);
            }
            return;
        }
        WidgetInstance *instance = host.instanceTable(c).value(newObject->id);
        // A hidden widget's object that came back is complete already.
        if (!instance || instance->object != newObject)
            host.completeWidgetInstance(newObject,
                                        !(layoutSets.landscapeCache && host.instanceTable(o).contains(newObject->id)));
        animateDrop(newObject);
        return;
    }

    const QString id = newObject ? newObject->id : iconizingId;
    WidgetInstance *instance = host.instanceTable(c).value(id);
    if (!instance)
        return;
    if (layoutSets.landscapeCache && host.instanceTable(o).contains(id) && !gone(instance->object)) {
        host.callScript(instance->object, QStringLiteral("onUnload"));
        if (layoutSets.widgetsCache && !gone(instance->object)) {
            app->Reparent(instance->object, layoutSets.widgetsCache);
            // The object waits for the other orientation, not for the instance that goes.
            instance->object->userData = host.instanceTable(o).value(id);
        }
    }
    if (newObject)
        initWidgetIcon(instance, newObject);
    host.removeWidgetInstance(instance);
    layoutSets.store().remove(id);
    layoutSets.setSaveTimer();
}

void WidgetIconSwap::animateDrop(KSObject *object)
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
