#pragma once

#include "ksmainprovider_export.h"

#include <QPointer>
#include <QStringList>

class IApplication;
class KSObject;
class LayoutSets;
class ViewPlace;
class WidgetCatalogue;
class WidgetInstance;
class WidgetInstances;
class WidgetSnapping;
class WidgetWindows;
class WidgetsBar;
struct WidgetInfo;

// The placing of the main provider's widgets by their layout: applying the current layout
// set to the open widgets, the landscape cache's widgets (the other orientation's set
// loaded with its widgets waiting in the widgets cache, and the swap of the halves after a
// turn), closing and hiding an open widget, and keeping the shown widgets clear of the
// widgets bar. It reads and changes the entries of the layout sets it is given and acts on
// the widget manager's other parts: the catalogue, the widget instances, the windows, the
// view's place, the snapping and the widgets bar.
class KSMAINPROVIDER_EXPORT WidgetPlacement
{
public:
    WidgetPlacement(LayoutSets &sets, const WidgetCatalogue &catalogue, WidgetInstances &instances,
                    const WidgetWindows &windows, const ViewPlace &place, WidgetSnapping &snapping, WidgetsBar &bar);

    // Keeps the core, which loads, moves, calls and tells the orientation.
    void setApplication(IApplication *application) { app = application; }

    // Opens, moves, hides and closes the instances of the current half to match its
    // layout entries, then shows the drag-lock widget while `dragLock`, the user's drag
    // lock, is on; that widget also stays open without an entry then.
    void applyLayout(bool fromSwitch, bool dragLock);
    // Whether a layout is being applied.
    bool applying() const { return applyingLayout; }
    // Loads the other orientation's current layout set into its half and its widgets
    // into the widgets cache; names both orientations hold share one object.
    void cacheLayout();
    // After a turn with the landscape cache: moves the widgets between the windows, the
    // hidden widgets and the cache so that the new orientation's half is shown, the
    // drag-lock widget as applyLayout does.
    void loadCachedLayout(bool landscape, bool dragLock);
    // After the bar changed sides or the view turned: the shown widgets of the current
    // half that the bar would stand over move beside it, and their entries with them.
    void keepClearOfTheBar();

    // Closes (or, with `hide`, hides) an instance of the current half, calling its
    // "onWidgetClosing" first when `callClosing`; `forget` drops its layout entry and
    // `saveLayout` writes the layout file. A widget's icon comes back into the bar; with
    // the landscape cache an object the other orientation holds waits in the cache.
    void closeWidget(QPointer<WidgetInstance> instance, bool callClosing, bool saveLayout, bool forget, bool hide);

private:
    // Places an instance that is open already where its entry says: its window or the
    // hidden widgets, depth and position, the snapper, its bar icon and the script calls
    // for a widget that comes back or goes away. `setWindow` is the window remembered for
    // the current set.
    void placeInstance(WidgetInstance *instance, const WidgetInfo &e, int window, int setWindow);
    // The window an entry opens in: its own, or the first one when this screen lacks it,
    // which the current half's entry of that name then records.
    int windowOnScreen(const WidgetInfo &e);
    // A widget's object newly in the half: its depth and place from the entry, the snapper
    // while it shows in the set's window, then "onWidgetLoad", and "onUnload" at once when
    // the entry keeps it hidden.
    void enterHalf(WidgetInstance *instance, KSObject *object, const WidgetInfo &e, int window, int setWindow);
    // While `dragLock`, the user's drag lock, is on, the current half shows the drag-lock
    // widget in the current window: `shared` (the other orientation's object) when it is
    // given, else a newly loaded one; `closeIcon` calls "onWidgetClosing" on its bar icon
    // first.
    void showDragLockWidget(KSObject *shared, bool closeIcon, bool dragLock);
    // Drops the layout entries of one half that name widgets the catalogue lacks, unless
    // the catalogue could not be read whole.
    void removeOrphans(const QStringList &names, int half);

    LayoutSets &sets;                 // the layout store, its files and its delayed save
    const WidgetCatalogue &catalogue; // the installed widgets
    WidgetInstances &instances;       // the open widgets of both halves
    const WidgetWindows &windows;     // the window containers, the hidden widgets and the widgets cache
    const ViewPlace &place;           // the current window and the window each set shows
    WidgetSnapping &snapping;         // the snapper the shown widgets stand in
    WidgetsBar &bar;                  // the strip the icons go back into
    IApplication *app = nullptr;      // the core, kept by setApplication
    bool applyingLayout = false;      // a layout is being applied
};
