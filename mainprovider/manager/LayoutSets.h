#pragma once

#include "LayoutStore.h"
#include "ksmainprovider_export.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class IApplication;
class KSObject;
class QSettings;
class QTimerEvent;
class ViewPlace;
class WidgetCatalogue;
class WidgetInstance;
class WidgetInstances;
class WidgetSignals;
class WidgetSnapping;
class WidgetWindows;
class WidgetsBar;
struct WidgetInfo;

// The layout sets of the main provider: the layout store with the layout files it reads
// and writes, the delayed save of the current layout, applying a layout to the open
// widgets, closing and hiding an open widget, and the landscape cache, which keeps the
// other orientation's set loaded with its widgets waiting in the widgets cache. It acts
// on the widget manager's other parts, which it is given: the catalogue, the widget
// instances, the windows, the view's place, the snapping and the widgets bar.
class KSMAINPROVIDER_EXPORT LayoutSets : public QObject
{
    Q_OBJECT

public:
    LayoutSets(const WidgetCatalogue &catalogue, WidgetInstances &instances, const WidgetWindows &windows,
               const ViewPlace &place, WidgetSnapping &snapping, WidgetsBar &bar, WidgetSignals &widgetSignals);

    // Keeps the core, which gives the application directory and the orientation.
    void setApplication(IApplication *application) { app = application; }
    // Placements of the current layout set, both orientations.
    LayoutStore &store() { return layoutStore; }
    const LayoutStore &store() const { return layoutStore; }

    // The file of a layout set: layouts/Layout<P|L><set>.xml in the application directory.
    QString layoutFile(bool landscape, const QString &set) const;
    // Starts an empty layout set with the default background and writes its file.
    void createLayout(bool landscape, QString set);
    // The layout set "main/currentLayoutSet" + P or L names: a decimal number from 0 to
    // the number of sets - 1. Anything else (it becomes part of a file name) reads as 0,
    // and "0" is written back.
    int layoutSetSetting(bool landscape);
    // The settings key naming an orientation's current layout set: "main/currentLayoutSet"
    // with P or L.
    static QString setKey(bool landscape);
    // Start-up: reads the layout set the settings name for the view's orientation into
    // its half (with the landscape cache also the other orientation's into the other
    // half), each created anew without a file it can use, and stores the current one in
    // the settings. Returns that set.
    int loadAtStart(QSettings &settings);
    // Writes the current layout file when it changed.
    void saveCurrentLayout();
    // Saves the current layout at once and makes `set` of that orientation the current
    // one: read from its file or, without a file it can use, created anew.
    void loadSet(bool landscape, int set);
    // (Re)starts the delayed save of the current layout: it runs `saveDelay` ms after the
    // last change.
    void setSaveTimer();
    // Drops a delayed save that has not run yet.
    void cancelDelayedSave();
    // Drops the layout entries of one half that name widgets the catalogue lacks, unless
    // the catalogue could not be read whole.
    void removeOrphans(const QStringList &names, int half);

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

    // Both orientations' layouts stay loaded: set at start-up.
    bool landscapeCache() const { return cache; }
    void setLandscapeCache(bool on) { cache = on; }
    // "MAIN.WidgetsCache", where the widgets only the other orientation shows wait.
    KSObject *widgetsCache() const;
    void setWidgetsCache(KSObject *object);

protected:
    // The delayed save.
    void timerEvent(QTimerEvent *event) override;

    int saveDelay = 10000; // ms from the last change to the delayed save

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

    const WidgetCatalogue &catalogue; // the installed widgets
    WidgetInstances &instances;       // the open widgets of both halves
    const WidgetWindows &windows;     // the window containers and the hidden widgets
    const ViewPlace &place;           // the current window and the window each set shows
    WidgetSnapping &snapping;         // the snapper the shown widgets stand in
    WidgetsBar &bar;                  // the strip the icons go back into
    WidgetSignals &widgetSignals;     // where the cached widgets' signals are connected
    IApplication *app = nullptr;      // the core, kept by setApplication
    LayoutStore layoutStore;          // placements of the current layout set
    int saveTimer = 0;                // delayed-save timer, 0 for none
    bool applyingLayout = false;      // a layout is being applied
    bool cache = false;               // both orientations' layouts stay loaded
    QPointer<KSObject> cachedWidgets; // "MAIN.WidgetsCache": widgets only the other orientation shows
};
