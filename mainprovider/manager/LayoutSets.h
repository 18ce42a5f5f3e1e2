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
class Widget;
class WidgetInstance;
struct WidgetInfo;

// The layout sets of the main provider: the layout store with the layout files it reads
// and writes, the delayed save of the current layout, applying a layout to the open
// widgets, and the landscape cache, which keeps the other orientation's set loaded with
// its widgets waiting in the widgets cache. The widget instances, windows and bar icons
// it acts on stay with the widget manager around it, which it asks through its Host.
class KSMAINPROVIDER_EXPORT LayoutSets : public QObject
{
    Q_OBJECT

public:
    // What the layout sets ask of the widget manager that owns them.
    class Host
    {
    public:
        virtual ~Host() = default;
        // Number of layout sets.
        virtual int layoutSetCount() const = 0;
        // Whether the last read of the catalogue got through the whole file.
        virtual bool catalogueComplete() const = 0;
        // The installed widget an instance id names, or null.
        virtual Widget *widgetOf(const QString &instanceId) const = 0;

        // The open widgets of a half (0 portrait, 1 landscape) by instance id.
        virtual const QHash<QString, WidgetInstance *> &instanceTable(int half) const = 0;
        // A new instance of the current half, in `window` (-1: the current one).
        virtual WidgetInstance *createWidgetInstance(QString id, int window) = 0;
        // A new instance of the given half.
        virtual WidgetInstance *createWidgetInstance(int half, const QString &id, int window) = 0;
        // Ties a loaded object to the instance of its id; `full` also sets its drop key and
        // icon file and connects its drag and iconize signals.
        virtual void completeWidgetInstance(KSObject *object, bool full) = 0;
        virtual void removeWidgetInstance(WidgetInstance *instance) = 0;
        // Closes (or, with `hide`, hides) an instance; `forget` drops its layout entry.
        virtual void closeWidget(QPointer<WidgetInstance> instance, bool callClosing, bool saveLayout, bool forget,
                                 bool hide) = 0;
        // Connects the drag and iconize signals of a widget's object to the manager; a
        // generator's also its failed drops.
        virtual void watchWidget(KSObject *object, bool generator) = 0;
        // Registers a shown instance of the current window with the snapper.
        virtual void addToSnapper(WidgetInstance *instance) = 0;
        // Loads the widget's icon into the bar, unless it has one there already.
        virtual void loadWidgetIcon(WidgetInstance *instance) = 0;

        // The container of a window, or null.
        virtual KSObject *container(int window) const = 0;
        // "MAIN.HiddenWidgets", the parent of the widgets put away.
        virtual KSObject *hiddenWidgetsParent() const = 0;
        virtual bool isHidden(KSObject *object) const = 0;
        virtual KSObject *findObject(const QString &path) = 0;
        // The window shown now.
        virtual int shownWindow() const = 0;
        // The window last shown in the current layout set of an orientation.
        virtual int windowOfCurrentSet(int orientation) const = 0;
        // The user's drag lock, kept aside while a slide forces the engine's on.
        virtual bool savedDragLock() const = 0;

        // Calls the object's script function; without waiting unless `wait`. Nothing for a
        // gone or unloaded object.
        virtual void callScript(KSObject *object, const QString &function, bool wait = false) = 0;
        // Unloads an object, with its "onUnload" when `callOnUnload`; nothing for a gone one.
        virtual void unload(KSObject *object, bool callOnUnload) = 0;
    };

    explicit LayoutSets(Host &host);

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
    // layout entries, then shows the drag-lock widget while the drag lock is on.
    void applyLayout(bool fromSwitch);
    // Whether a layout is being applied.
    bool applying() const { return applyingLayout; }
    // Loads the other orientation's current layout set into its half and its widgets
    // into the widgets cache; names both orientations hold share one object.
    void cacheLayout();
    // After a turn with the landscape cache: moves the widgets between the windows, the
    // hidden widgets and the cache so that the new orientation's half is shown.
    void loadCachedLayout(bool landscape);

    bool landscapeCache = false;     // both orientations' layouts stay loaded
    QPointer<KSObject> widgetsCache; // "MAIN.WidgetsCache": widgets only the other orientation shows

protected:
    // The delayed save.
    void timerEvent(QTimerEvent *event) override;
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
    // While the user's drag lock is on, the current half shows the drag-lock widget in
    // the current window: `shared` (the other orientation's object) when it is given,
    // else a newly loaded one; `closeIcon` calls "onWidgetClosing" on its bar icon first.
    void showDragLockWidget(KSObject *shared, bool closeIcon);

    Host &host;                   // the widget manager that owns the sets
    IApplication *app = nullptr;  // the core, kept by setApplication
    LayoutStore layoutStore;      // placements of the current layout set
    int saveTimer = 0;            // delayed-save timer, 0 for none
    int saveDelay = 10000;        // ms from the last change to the delayed save
    bool applyingLayout = false;  // a layout is being applied
};
