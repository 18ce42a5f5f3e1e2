#pragma once

#include "IProvider.h"
#include "LayoutStore.h"
#include "Snapper.h"
#include "ksmainprovider_export.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QScriptValue>
#include <QString>
#include <QVariant>
#include <QVector>

class IApplication;
class FunctionArguments;
class KSObject;
class Widget;
class QTimerEvent;

// The main provider plug-in, seen by scripts as the object "VIRiv": the widget manager
// with its windows, layout sets, widgets bar, widget catalogue and snapping, and the
// settings store the other plug-ins keep their values in. One instance, created by the
// plug-in entry and driven by the core through IProvider; other plug-ins reach it
// through IApplication::getProvider("VIRiv").
class KSMAINPROVIDER_EXPORT KSMainProvider : public QObject, public IProvider
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "JRV.IProvider/1.0" FILE "KSMainProvider.json")
    Q_INTERFACES(IProvider)

public:
    KSMainProvider();
    ~KSMainProvider() override;

    QString name() override;
    // Keeps the application and registers the VIRiv script functions.
    void InitializeScript(IApplication *application) override;
    void BeginInitialize() override;
    void EndInitialize() override;
    // Writes the drag lock and the changed layout, and frees the catalogue.
    void Unload() override;
    // Run the VIRiv command of that index; an index outside the table does nothing.
    void invoke(int index, FunctionArguments *args) override;
    QScriptValue invokeRet(int index, FunctionArguments *args) override;

    // The settings store: one value under a group (a widget's unique id, or "main") and a
    // key in the application's settings, kept as a text that starts with its type's digit
    // ("1" double, "2" bool, "3" int, "4" anything else). An empty key stands for the
    // group itself; with an empty group and key nothing is written, read or removed.
    void setConfig(QString group, QString key, QVariant value);
    // The decoded value, or the value read as it is when it is invalid or equal to
    // `defaultValue`; `defaultValue` for an absent key.
    QVariant getConfig(QString group, QString key, QVariant defaultValue);
    // Removes the value and everything under its key; with an empty key every value of
    // the group.
    void deleteConfig(QString group, QString key);

signals:
    // The application settings were changed in the widget selector.
    void configChanged();

protected:
    // The file of a layout set: layouts/Layout<P|L><set>.xml in the application directory.
    QString layoutFile(bool landscape, const QString &set) const;
    // Starts an empty layout set with the default background and writes its file.
    void createLayout(bool landscape, QString set);
    // (Re)starts the delayed save of the current layout: it runs `saveDelay` ms after the
    // last change.
    void setSaveTimer();
    void timerEvent(QTimerEvent *event) override;
    // Reads widgets.xml into the catalogue.
    void readCatalogue();

    IApplication *app = nullptr; // the core, kept by InitializeScript

    int maxLayouts = 0;                    // number of layout sets
    int maxWindows = 0;                    // number of windows
    bool transitionInstantRedraw = false;  // layout slides repaint at every step
    bool landscapeCache = false;           // both orientations' layouts stay loaded
    bool snapping = false;                 // dragged widgets snap to their neighbours
    Snapper snapper;                       // snap points of the open widgets
    QHash<QString, Widget *> catalogue;    // installed widgets by unique id; owned
    LayoutStore layoutStore;               // placements of the current layout set
    float barButtonMargin = 20.0f;         // margin used to place the widgets-bar button
    QString barXExpr[4];                   // widgets-bar geometry expressions by dock side
    QString barYExpr[4];
    QString barWidthExpr[4];
    QString barHeightExpr[4];
    int barX = 0;                          // evaluated widgets-bar geometry
    int barY = 0;
    int barWidth = 0;
    int barHeight = 0;
    int currentDock = 0;                   // dock side of the bar: 0 left, 1 right, 2 top, 3 bottom
    bool barBackIsShape = false;           // the bar's background object is a shape
    int currentLayout = 0;                 // current layout set
    int currentWindow = 0;                 // current window
    int previousWindow = 0;                // window shown before the last window slide
    QVector<int> windowOfSet[2];           // window last shown in each layout set, portrait and landscape
    bool transitioning = false;            // a slide runs
    bool windowSlide = false;              // the running slide is a window slide
    bool savedDragLock = false;            // the user's drag lock while a slide forces it on
    int pendingSlides = 0;                 // window-slide transformations still running
    QMutex switchMutex;                    // guards the slide state and the switch queue
    int pageWindowTimer = 0;               // timer hiding the page-window indicator, 0 for none
    int saveTimer = 0;                     // delayed-save timer, 0 for none
    int saveDelay = 10000;                 // ms from the last change to the delayed save
    bool applyingLayout = false;           // a layout is being applied
    QVector<KSObject *> containers;        // the window containers, owned by the object tree
    QPointer<KSObject> widgetsCache;       // "MAIN.WidgetsCache"
    QPointer<KSObject> hiddenWidgets;      // "MAIN.HiddenWidgets"
    QPointer<KSObject> widgetsBar;         // "MAIN.WidgetsBarMask.WidgetsBar"

private:
    friend class WidgetsParser;

    using VoidHandler = void (KSMainProvider::*)(FunctionArguments *);
    using ValueHandler = QScriptValue (KSMainProvider::*)(FunctionArguments *);

    // Makes the icon of a widget the catalogue reader added while the widgets bar exists.
    void loadBarIcon(Widget *widget);

    // VIRiv commands without a result, in table order.
    void showWidget(FunctionArguments *args);
    void closeWidget(FunctionArguments *args);
    void changeBackground(FunctionArguments *args);
    void switchLayout(FunctionArguments *args);
    void switchWindow(FunctionArguments *args);
    void moveTo(FunctionArguments *args);
    void showHideWidgetsBar(FunctionArguments *args);
    void openWidgetsSelector(FunctionArguments *args);
    void openWidgetsInstaller(FunctionArguments *args);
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

    QVector<VoidHandler> voidHandlers;   // handlers of the commands without a result, by index
    QVector<ValueHandler> valueHandlers; // handlers of the commands with a result, by index
};
