#pragma once

#include "IProvider.h"
#include "ISharedSettings.h"
#include "LayoutSets.h"
#include "LayoutSwitcher.h"
#include "ViewPlace.h"
#include "WidgetCatalogue.h"
#include "WidgetIconSwap.h"
#include "WidgetInstances.h"
#include "WidgetPlacement.h"
#include "WidgetSignals.h"
#include "WidgetSnapping.h"
#include "WidgetWindows.h"
#include "WidgetsBar.h"
#include "ksmainprovider_export.h"

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QScriptValue>
#include <QString>
#include <QVariant>
#include <QVector>

class IApplication;
class FunctionArguments;
class GestureParam;
class KSObject;
class KSObjectTransformation;
class WidgetInstance;
class SettingsStore;

// The main provider plug-in, seen by scripts as the object "VIRiv": the widget manager
// with its windows, layout sets, widgets bar, widget catalogue and snapping, and the
// settings store the other plug-ins keep their values in. One instance, created by the
// plug-in entry and driven by the core through IProvider; other plug-ins reach it
// through IApplication::getProvider("VIRiv"), and its settings store through
// ISharedSettings (IApplication::providerObject("VIRiv")).
class KSMAINPROVIDER_EXPORT KSMainProvider : public QObject, public IProvider, public ISharedSettings
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "JRV.IProvider/1.0" FILE "KSMainProvider.json")
    Q_INTERFACES(IProvider ISharedSettings)

public:
    KSMainProvider();
    ~KSMainProvider() override;

    QString name() override;
    // Keeps the application and registers the VIRiv script functions.
    void InitializeScript(IApplication *application) override;
    // Start-up, first half: settings pushed into the core, the main screen, the windows
    // and the current layout set.
    void BeginInitialize() override;
    // Start-up, second half: the widgets bar, the catalogue, snapping, the widgets of the
    // current layout and of "main/loadAtStartup", then the packages waiting to install.
    void EndInitialize() override;
    // Writes the drag lock and the changed layout, and frees the catalogue and the
    // widget instances.
    void Unload() override;
    // Run the VIRiv command of that index; an index outside the table does nothing.
    void invoke(int index, FunctionArguments *args) override;
    QScriptValue invokeRet(int index, FunctionArguments *args) override;
    // The settings store the other plug-ins keep their values in.
    SettingsStore *sharedSettings() override { return settingsStore; }

    // Runs the install window for the packages waiting in the install folder and brings
    // the widgets bar up to date when it installed any. VIRiv command "openWidgetsInstaller";
    // the widget selector calls it without arguments.
    void openWidgetsInstaller(FunctionArguments *args = nullptr);
    // Closes every instance of the widget, takes its icon out of the bar and drops it
    // from the catalogue; the layout file is not saved here. Always true.
    bool removeWidget(QString uniqueId);
    // Reads widgets.xml again: newly installed or re-enabled widgets join the catalogue
    // and get their icons in the bar.
    void updateWidgetsBar();

public slots:
    // The view turned between portrait and landscape.
    void landscapeChanged(bool landscape);
    // The view entered or left full screen: the bar button's margin and the screen
    // objects follow, and scripts hear "FullscreenChanged".
    void fullscreenChanged(bool fullscreen);
    // A swipe gesture of an object that checks gestures.
    void gesture(GestureParam *p);
    // An icon of the bar turns into its widget (toIcon false) or a widget into its icon.
    void iconizing(bool toIcon, KSObject *o, void **userData, bool *raiseOnLoad, QString *newId,
                   KSObject **newObject);
    void iconized(bool toIcon, KSObject *newObject);
    // A widget's drag ended: it snaps and its new place is recorded.
    void dragged(KSObject *o);
    // One drag step of a widget: it snaps to its neighbours.
    void dragging(KSObject *o);
    // A generator widget's object was dropped where nothing takes it: the instance closes.
    void dragFailed(KSObject *o, QPointF &pos, KSObject *bestCandidate);
    // An object was dropped into a window container.
    void dropped(KSObject *o, QPointF &pos);
    // A window container's transformation ended.
    void transformFinished(KSObject *o, KSObjectTransformation *t);
    // The engine's drag lock changed: "main/dragLock" follows at once.
    void dragLockChanging(bool v);

protected:
    // Reads widgets.xml into the catalogue; while the widgets bar exists, the widgets it
    // added get their icons there before what the reading found is said.
    void readCatalogue();

    // Screens.
    // Sizes and places the bar, its mask and background, the windows and the page
    // indicator for the view's size, and slides the bar in or out as "main/barVisible" says.
    void resizeObjects();

    // Widget instances.
    // Opens an ordinary widget at (x, y) in the current window, or among the hidden ones,
    // or brings a hidden one back where it was; null when nothing was shown.
    KSObject *showWidget(QString uniqueId, int x, int y, bool record, bool hidden);
    // Puts a shown widget away among the hidden ones; its icon comes back into the bar.
    void hideWidget(WidgetInstance *instance, bool saveLayout);
    // The shown object of an ordinary widget, or null.
    KSObject *findWidget(QString uniqueId);
    // Opens the widgets of "main/loadAtStartup" and drops the entries of widgets that
    // are not installed.
    void openStartupWidgets();
    // Loads a new instance's object at (x, y) in the current window, or among the hidden
    // ones; null, the instance freed, when it does not load.
    KSObject *openNewObject(QPointer<WidgetInstance> instance, Widget *widget, int x, int y, bool hidden);
    // The object's position and depth into its layout entry: a new entry in `window`
    // (or the existing one moved) with `add`, else only an existing entry moved.
    void recordPosition(KSObject *object, bool add, int window);

    IApplication *app = nullptr; // the core, kept by InitializeScript
    SettingsStore *settingsStore; // the settings store, a child, handed out by sharedSettings()

    // The parts of the widget manager, each given the ones it uses (none uses a part made
    // after it): what they hold is theirs.
    ViewPlace place;             // the current layout set and window, the number of sets, each set's window
    WidgetWindows windows;       // the window containers and the hidden widgets' parent
    WidgetSignals widgetSignals; // the drag and iconize signals of the widgets and their icons
    WidgetSnapping snapping;     // whether dragged widgets snap, and the snap points of the open widgets
    WidgetCatalogue catalogue;   // installed widgets by unique id
    WidgetInstances instances;   // open widgets by instance id, portrait and landscape; owned
    WidgetsBar widgetsBar;       // the widgets bar: its strip, geometry, dock side, button and icons
    LayoutSets layoutSets;       // the layout store, its files and its delayed save
    WidgetPlacement placement;   // applying a layout to the open widgets, closing, keeping clear of the bar
    LayoutSwitcher switcher;     // the slides between sets and windows, their queue and drag lock, the indicator
    WidgetIconSwap iconSwap;     // a widget's swap with its bar icon

    using VoidHandler = void (KSMainProvider::*)(FunctionArguments *);
    using ValueHandler = QScriptValue (KSMainProvider::*)(FunctionArguments *);

    // VIRiv commands without a result, in table order.
    void showWidget(FunctionArguments *args);
    void closeWidget(FunctionArguments *args);
    void changeBackground(FunctionArguments *args);
    void switchLayout(FunctionArguments *args);
    void switchWindow(FunctionArguments *args);
    void moveTo(FunctionArguments *args);
    void showHideWidgetsBar(FunctionArguments *args);
    void openWidgetsSelector(FunctionArguments *args);
    void vibrate(FunctionArguments *args);
    void windowTransfer(FunctionArguments *args);
    void setFullScreen(FunctionArguments *args);
    void setOpenAtStartup(FunctionArguments *args);
    void hideWidget(FunctionArguments *args);
    // VIRiv commands with a result, in table order.
    QScriptValue onLayout(FunctionArguments *args);
    QScriptValue getCurrentLayout(FunctionArguments *args);
    QScriptValue getCurrentWindow(FunctionArguments *args);
    QScriptValue findWidget(FunctionArguments *args);
    QScriptValue getFullScreen(FunctionArguments *args);

private:
    QVector<VoidHandler> voidHandlers;   // handlers of the commands without a result, by index
    QVector<ValueHandler> valueHandlers; // handlers of the commands with a result, by index
};
