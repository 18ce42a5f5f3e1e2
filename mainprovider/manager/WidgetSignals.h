#pragma once

#include "ksmainprovider_export.h"

#include <QObject>
#include <QPointF>

class KSObject;

// The drag and iconize signals of the widgets' objects and of their bar icons, gathered
// in one place: each object is connected here as it loads (watchWidget, watchIcon), and
// the widget manager connects to these signals once. They pass on what the objects send,
// at once and in the same order.
class KSMAINPROVIDER_EXPORT WidgetSignals : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Connects the drag and iconize signals of a widget's object; a generator's also its
    // failed drops.
    void watchWidget(KSObject *object, bool generator);
    // Connects an icon's iconize signals.
    void watchIcon(KSObject *icon);

signals:
    void iconizing(bool toIcon, KSObject *o, void **userData, bool *raiseOnLoad, QString *newId,
                   KSObject **newObject);
    void iconized(bool toIcon, KSObject *newObject);
    void dragged(KSObject *o);
    void dragging(KSObject *o);
    void dragFailed(KSObject *o, QPointF &pos, KSObject *bestCandidate);
};
