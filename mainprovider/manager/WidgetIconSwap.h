#pragma once

#include "ksmainprovider_export.h"

#include <QPointer>
#include <QString>

class IApplication;
class KSObject;
class LayoutSets;
class ViewPlace;
class WidgetCatalogue;
class WidgetInstance;
class WidgetInstances;
class WidgetPlacement;
class WidgetWindows;
class WidgetsBar;

// The swap between an open widget and its icon in the widgets bar: an icon dragged out of
// the bar turns into its widget (a hidden or cached object coming back, or a new instance,
// under a new instance id for a generator) and a widget dropped onto the bar into its icon,
// its instance closed and its layout entry dropped. The widget manager that owns it
// receives the objects' iconize signals and hands them on; it acts on the manager's other
// parts, which it is given.
class KSMAINPROVIDER_EXPORT WidgetIconSwap
{
public:
    WidgetIconSwap(LayoutSets &sets, const WidgetPlacement &placement, WidgetsBar &bar,
                   const WidgetCatalogue &catalogue, const ViewPlace &place, WidgetInstances &instances,
                   const WidgetWindows &windows);

    // Keeps the core, which finds, moves and tells the orientation.
    void setApplication(IApplication *application) { app = application; }

    // An icon of the bar starts turning into its widget (toIcon false) or a widget into its
    // icon: the object, id or instance the new form takes.
    void iconizing(bool toIcon, KSObject *o, void **userData, QString *newId, KSObject **newObject);
    // The swap ended: the widget's instance is completed and it grows into place, or the
    // widget's instance closes behind its new icon.
    void iconized(bool toIcon, KSObject *newObject);
    // A dropped widget grows from 0.7 past its size back to it.
    void animateDrop(KSObject *object);
    // A new instance id for an object of a generator, in the current layout set, window and
    // orientation: unique among the children of every window.
    QString newGeneratorId(const QString &uniqueId) const;

private:
    LayoutSets &layoutSets;            // the layout store, the delayed save and the landscape cache
    const WidgetPlacement &placement;  // whether a layout is being applied
    WidgetsBar &widgetsBar;            // the strip the icons go into
    const WidgetCatalogue &catalogue;  // the installed widgets
    const ViewPlace &place;            // the current layout set and window
    WidgetInstances &instances;        // the open widgets of both halves
    const WidgetWindows &windows;      // the window containers, the hidden widgets and the widgets cache
    IApplication *app = nullptr;       // the core
    QPointer<WidgetInstance> iconizingInstance; // made for an icon turning into its widget
    QString iconizingId;               // id of the object being swapped for its other form
};
