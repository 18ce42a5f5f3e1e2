#pragma once

#include "ksmainprovider_export.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVector>

class IApplication;
class KSObject;
class LayoutSets;
class LayoutSwitcher;
class WidgetCatalogue;
class WidgetInstance;
class WidgetsBar;

// The swap between an open widget and its icon in the widgets bar: an icon dragged out of
// the bar turns into its widget (a hidden or cached object coming back, or a new instance,
// under a new instance id for a generator) and a widget dropped onto the bar into its icon,
// its instance closed and its layout entry dropped. Loads and readies the icons it swaps.
// The widget manager that owns it receives the objects' iconize signals and hands them on;
// it reaches the manager's instances and windows through its Host.
class KSMAINPROVIDER_EXPORT WidgetIconSwap
{
public:
    // What the swap asks of the widget manager that owns it.
    class Host
    {
    public:
        virtual ~Host() = default;
        // The open widgets of a half by instance id.
        virtual const QHash<QString, WidgetInstance *> &instanceTable(int half) const = 0;
        // A new instance of the current half in `window` (-1: the current one).
        virtual WidgetInstance *createWidgetInstance(QString id, int window) = 0;
        // Ties a loaded object to its instance; `full` also readies and connects it.
        virtual void completeWidgetInstance(KSObject *object, bool full) = 0;
        virtual void removeWidgetInstance(WidgetInstance *instance) = 0;
        virtual bool isHidden(KSObject *object) const = 0;
        // The parent of the widgets put away.
        virtual KSObject *hiddenWidgetsParent() const = 0;
        // The window containers.
        virtual const QVector<QPointer<KSObject>> &windowContainers() const = 0;
        // Runs an object's script function, not waiting unless `wait`.
        virtual void callScript(KSObject *object, const QString &function, bool wait = false) = 0;
        // Connects an icon's iconize signals to the manager, which hands them on here.
        virtual void watchIcon(KSObject *icon) = 0;
    };

    WidgetIconSwap(Host &host, LayoutSets &sets, WidgetsBar &bar, const WidgetCatalogue &catalogue,
                   const LayoutSwitcher &switcher);

    // Keeps the core, which finds, moves and tells the orientation.
    void setApplication(IApplication *application) { app = application; }

    // Loads the widget's icon into the bar, unless it has one there already.
    void loadWidgetIcon(WidgetInstance *instance);
    // Makes an object the bar icon of the instance's widget, says "onWidgetLoad" to it and
    // connects its iconize signals.
    void initWidgetIcon(WidgetInstance *instance, KSObject *icon);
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
    Host &host;                        // the widget manager
    LayoutSets &layoutSets;            // the layout store, the delayed save and the caches
    WidgetsBar &widgetsBar;            // the strip the icons go into
    const WidgetCatalogue &catalogue;  // the installed widgets
    const LayoutSwitcher &switcher;    // the current layout set and window
    IApplication *app = nullptr;       // the core
    QPointer<WidgetInstance> iconizingInstance; // made for an icon turning into its widget
    QString iconizingId;               // id of the object being swapped for its other form
};
