#include "KSMainProvider.h"

#include "IApplication.h"
#include "KSMainProvider_p.h"
#include "KSObject.h"
#include "Widget.h"
#include "WidgetInstance.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------
// The widgets' bar icons, iconizing and drops.

void KSMainProvider::iconizing(bool toIcon, KSObject *o, void **userData, bool *, QString *newId,
                               KSObject **newObject)
{
    iconSwap.iconizing(toIcon, o, userData, newId, newObject);
}

void KSMainProvider::iconized(bool toIcon, KSObject *newObject)
{
    iconSwap.iconized(toIcon, newObject);
}

void KSMainProvider::dropped(KSObject *o, QPointF &)
{
    if (gone(o))
        return;
    // The drop put the widget's middle under the finger: near an edge most of it would
    // stand out of view (and be stored so). It is moved wholly inside the screen, or to
    // its top left corner when it is larger, and beside the bar when it would stand
    // partly under it.
    const int left = o->cdx();
    const int top = o->cdy();
    const int x = std::max(-left, std::min(o->x(), app->width() - o->cwidth() - left));
    const int y = std::max(-top, std::min(o->y(), app->height() - o->cheight() - top));
    if (x != o->x() || y != o->y())
        o->setPos(x, y);
    widgetsBar.keepClear(o);
    if (WidgetInstance *instance = instances.instanceOf(o))
        snapping.add(instance);
    callScript(app, o, QStringLiteral("onWidgetLoad"));
    if (gone(o))
        return;
    recordPosition(o, true, place.window());
    layoutSets.setSaveTimer();
}

void KSMainProvider::dragging(KSObject *o)
{
    if (!snapping.isOn() || gone(o))
        return;
    WidgetInstance *instance = instances.instanceOf(o);
    if (!instance)
        return;
    snapping.follow(instance, o);
}

void KSMainProvider::dragged(KSObject *o)
{
    if (gone(o))
        return;
    if (snapping.isOn()) {
        if (WidgetInstance *instance = instances.instanceOf(o))
            snapping.settle(instance, o);
    }
    if (layoutSets.store().contains(o->id))
        recordPosition(o, false, place.window());
    layoutSets.setSaveTimer();
}

void KSMainProvider::dragFailed(KSObject *o, QPointF &, KSObject *)
{
    if (gone(o))
        return;
    Widget *widget = catalogue.widgetOf(o->id);
    if (!widget || !widget->generator || o->getIconized())
        return;
    if (WidgetInstance *instance = instances[layoutSets.store().currentIndex].value(o->id))
        placement.closeWidget(instance, true, true, true, false);
}
