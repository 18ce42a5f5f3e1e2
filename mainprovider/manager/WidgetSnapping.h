#pragma once

#include "Snapper.h"
#include "ksmainprovider_export.h"

#include <QHash>
#include <QString>

class KSObject;
class QSettings;
class ViewPlace;
class WidgetInstance;

// The snapping of dragged widgets to the open widgets around them: whether it is on, the
// snapper with the entries of the current window's widgets and its distances, the filling
// of an instance's entry from its widget's snap points (its four corners when it names
// none), and the snap of a widget under the finger and where its drag ends. Only the
// widgets of the current window, which the view's place tells, stand in the snapper.
class KSMAINPROVIDER_EXPORT WidgetSnapping
{
public:
    explicit WidgetSnapping(const ViewPlace &place);

    // Reads "main/snapping" and the snap distances; room for `widgetCount` widgets when on.
    void readSettings(QSettings &settings, int widgetCount);
    bool isOn() const { return on; }
    // The snap entries, also to take an instance's out when it closes or moves away.
    Snapper &snapper() { return snapper_; }

    // Registers a shown instance of the current window; nothing while snapping is off.
    void add(WidgetInstance *instance);
    // Registers every shown instance of the current window among `instances`.
    void addWindow(const QHash<QString, WidgetInstance *> &instances);
    // The snapper, when on, forgets every widget.
    void clear();
    // One drag step of the instance's object: it snaps to its neighbours.
    void follow(WidgetInstance *instance, KSObject *o);
    // The instance's object was let go: it snaps and its entry moves to where it stays.
    void settle(WidgetInstance *instance, KSObject *o);

private:
    const ViewPlace &place; // the current window
    bool on = false;        // dragged widgets snap to their neighbours
    Snapper snapper_;       // snap points of the open widgets
};
