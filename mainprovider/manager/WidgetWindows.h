#pragma once

#include "ksmainprovider_export.h"

#include <QPointer>
#include <QVector>

class KSObject;

// The objects of the main screen that widgets stand in: the window containers, one per
// window, "MAIN.HiddenWidgets", the parent of the widgets put away, and
// "MAIN.WidgetsCache", where with the landscape cache the widgets only the other
// orientation shows wait. The object tree owns them; one that did not load, or went, is
// null.
class KSMAINPROVIDER_EXPORT WidgetWindows
{
public:
    // Room for `count` windows, none loaded yet.
    void setCount(int count);
    void setContainer(int window, KSObject *container);
    // The number of windows.
    int count() const { return containers.size(); }
    // The containers of the windows, by window number.
    const QVector<QPointer<KSObject>> &all() const { return containers; }
    // The container of a window, or null.
    KSObject *container(int window) const;

    void setHiddenParent(KSObject *parent);
    // "MAIN.HiddenWidgets", or null.
    KSObject *hiddenParent() const;
    // Whether the object stands among the hidden widgets.
    bool isHidden(KSObject *object) const;

    void setWidgetsCache(KSObject *cache);
    // "MAIN.WidgetsCache", or null.
    KSObject *widgetsCache() const;

private:
    QVector<QPointer<KSObject>> containers; // the window containers, owned by the object tree
    QPointer<KSObject> hiddenWidgets;       // "MAIN.HiddenWidgets"
    QPointer<KSObject> cachedWidgets;       // "MAIN.WidgetsCache"
};
