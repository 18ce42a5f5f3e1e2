/*
 * Forwards each loaded object's signals to this object's own through Qt::UniqueConnection, so
 * watching an object again, or calling watchIcon on one watchWidget already took, adds no second
 * delivery.
 */
#include "WidgetSignals.h"

#include "KSObject.h"

void WidgetSignals::watchWidget(KSObject *object, bool generator)
{
    if (generator)
        connect(object, &KSObject::dragFailed, this, &WidgetSignals::dragFailed, Qt::UniqueConnection);
    connect(object, &KSObject::dragged, this, &WidgetSignals::dragged, Qt::UniqueConnection);
    connect(object, &KSObject::dragging, this, &WidgetSignals::dragging, Qt::UniqueConnection);
    watchIcon(object);
}

void WidgetSignals::watchIcon(KSObject *icon)
{
    connect(icon, &KSObject::iconized, this, &WidgetSignals::iconized, Qt::UniqueConnection);
    connect(icon, &KSObject::iconizing, this, &WidgetSignals::iconizing, Qt::UniqueConnection);
}
