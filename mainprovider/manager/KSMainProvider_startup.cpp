#include "KSMainProvider.h"

#include "FunctionArguments.h"
#include "GestureParam.h"
#include "IApplication.h"
#include "KSGroup.h"
#include "KSMainProvider_p.h"
#include "KSMaskGroup.h"
#include "KSObject.h"
#include "KSShape.h"
#include "KSText.h"
#include "SettingsFile.h"
#include "SettingsStore.h"
#include "WidgetPackage.h"
#include "WidgetsInstallWindow.h"
#include "WidgetsSelector.h"

#include <QFont>
#include <QSettings>
#include <QtMath>

// Upper bounds of "main/maxLayouts" and "main/maxWindows". Every window is a container
// loaded from window.xml at start-up (about 8.5 kB each, so 100,000 windows took 845 MB
// and half a minute) and every layout set a remembered window per orientation; people go
// through both one swipe at a time, so 100 of each is far more than anyone reaches while
// a start costs well under a megabyte. Larger settings count as 100.
static const int LayoutSetLimit = 100;
static const int WindowLimit = 100;

// A count setting kept between 1 and its limit; a value that is no number counts as 0
// and so as 1, one beyond an int as the limit.
static int boundedCount(const QVariant &value, int limit)
{
    bool ok = false;
    const qlonglong whole = value.toLongLong(&ok);
    if (ok)
        return static_cast<int>(qBound<qlonglong>(1, whole, limit));
    const double number = value.toDouble(&ok);
    if (ok && qIsFinite(number))
        return static_cast<int>(qBound(1.0, number, double(limit)));
    return 1;
}

// ---------------------------------------------------------------------------------------
// Start-up.

void KSMainProvider::BeginInitialize()
{
    // An install or uninstall cut short last time is undone or finished before anything
    // reads the catalogue or a widget's files.
    recoverInterruptedInstall();
    QSettings settings;
    // With the cache each orientation has its own half of the layout store and of the
    // instance tables; without it both share the first half and a turn of the view reads
    // the other orientation's layout file again.
    layoutSets.setLandscapeCache(settings.value(QStringLiteral("main/landscapeCache"), true).toBool());
    app->setThreadedCommands(settings.value(QStringLiteral("main/threadedCommands"), true).toBool());
    switcher.setInstantRedraw(settings.value(QStringLiteral("main/transitionInstantRedraw"), true).toBool());
    // One remembered window per layout set, whatever their number.
    place.setLayoutCount(boundedCount(settings.value(QStringLiteral("main/maxLayouts"), 4), LayoutSetLimit));

    app->loadTranslator(app->appPath() + QStringLiteral("language/ksmainprovider_"));

    app->setHapticFeedbackTime(settings.value(QStringLiteral("main/hapticFeedbackTime"), 50).toInt());
    app->setPlaySounds(settings.value(QStringLiteral("main/playSounds"), true).toBool());
    app->setSensorsEnabled(settings.value(QStringLiteral("main/sensors"), true).toBool());

    app->Load(app->appPath() + QStringLiteral("main.xml"), QStringLiteral("MAIN"), true, nullptr);
    windows.setWidgetsCache(findObject(app, QStringLiteral("MAIN.WidgetsCache")));
    windows.setHiddenParent(findObject(app, QStringLiteral("MAIN.HiddenWidgets")));
    widgetsBar.setObject(findObject(app, QStringLiteral("MAIN.WidgetsBarMask.WidgetsBar")));

    // Without a window no widget could be shown.
    const int maxWindows = boundedCount(settings.value(QStringLiteral("main/maxWindows"), 3), WindowLimit);
    windows.setCount(maxWindows);
    KSObject *mask = findObject(app, QStringLiteral("MAIN.WidgetsContainerMask"));
    for (int i = 0; i < maxWindows; ++i) {
        KSObject *window = app->Load(app->appPath() + QStringLiteral("window.xml->WC"), mask,
                                     QStringLiteral("WidgetsContainer") + QString::number(i), true, nullptr);
        if (!window)
            continue;
        // Windows stack in number order above the background.
        window->setZValue((i + 1) / 10.0);
        windows.setContainer(i, window);
        connect(window, &KSObject::dropped, this, &KSMainProvider::dropped);
        connect(window, &KSObject::transformFinished, this, &KSMainProvider::transformFinished);
    }
    if (KSObject *first = windows.container(0))
        first->setVisible(true);

    place.setLayout(layoutSets.loadAtStart(settings));

    connect(app, &IApplication::gesture, this, &KSMainProvider::gesture);
    connect(app, &IApplication::landscapeChanged, this, &KSMainProvider::landscapeChanged);
    connect(app, &IApplication::dragLockChanging, this, &KSMainProvider::dragLockChanging);
    connect(app, &IApplication::fullscreenChanged, this, &KSMainProvider::fullscreenChanged, Qt::QueuedConnection);
}

void KSMainProvider::EndInitialize()
{
    widgetsBar.setUp();

    if (app->isVGA()) {
        if (KSObject *text = findObject(app, QStringLiteral("MAIN.PageWindow.Text"))) {
            text->setPos(14, 0);
            if (KSText *kind = qobject_cast<KSText *>(text)) {
                QFont font = kind->getFont();
                font.setPixelSize(28);
                kind->setFont(font);
            }
        }
        if (KSShape *indicatorBack = qobject_cast<KSShape *>(findObject(app, QStringLiteral("MAIN.PageWindow.Back")))) {
            QList<int> points{0, 0, 100, 0, 90, 38, 10, 38};
            indicatorBack->setValues(points);
        }
    }

    readCatalogue();

    QSettings settings;
    snapping.readSettings(settings, catalogue.size());

    switcher.saveDragLock(settings.value(QStringLiteral("main/dragLock"), false).toBool());
    app->setDragLock(switcher.savedDragLock());
    if (settings.contains(QStringLiteral("main/hapticFeedback")))
        app->setHapticOnClick(settings.value(QStringLiteral("main/hapticFeedback")).toBool());

    widgetsBar.updateButtonMargin();
    widgetsBar.updateButtonDock(false);
    resizeObjects();
    placement.applyLayout(false, switcher.savedDragLock());
    if (layoutSets.landscapeCache())
        placement.cacheLayout();
    openStartupWidgets();
    widgetsBar.showHide(QSettings().value(QStringLiteral("main/barVisible"), true).toBool());
    switcher.showPW();
    openWidgetsInstaller(nullptr);
}

void KSMainProvider::resizeObjects()
{
    const int w = app->width();
    const int h = app->height();
    widgetsBar.resize();
    if (KSMaskGroup *windows = qobject_cast<KSMaskGroup *>(findObject(app, QStringLiteral("MAIN.WidgetsContainerMask")))) {
        QRect area(0, 0, w, h);
        windows->setArea(area);
    }
    for (int i = 0; i < windows.all().size(); ++i) {
        KSObject *window = windows.container(i);
        if (!window)
            continue;
        if (KSGroup *group = qobject_cast<KSGroup *>(window)) {
            QSize size(w, h);
            group->setSize(size);
        }
        window->setPos(i == place.window() ? 0 : w, 0);
    }
    widgetsBar.showHide(QSettings().value(QStringLiteral("main/barVisible"), true).toBool());
    if (KSObject *indicator = findObject(app, QStringLiteral("MAIN.PageWindow")))
        indicator->setPos(w - (app->isVGA() ? 120 : 60), 0);
}

void KSMainProvider::dragLockChanging(bool v)
{
    // The lock a slide forces on (and gives back) is not the user's: only the user's own
    // lock is remembered across a restart.
    if (switcher.forcingDragLock())
        return;
    QSettings settings;
    SettingsStore::storeSetting(settings, QStringLiteral("main/dragLock"), v);
}

void KSMainProvider::fullscreenChanged(bool fullscreen)
{
    widgetsBar.updateButtonMargin();
    resizeObjects();
    QString event = QStringLiteral("FullscreenChanged");
    app->RaiseEvent(event, QList<QScriptValue>() << QScriptValue(fullscreen));
}

void KSMainProvider::openWidgetsSelector(FunctionArguments *)
{
    {
        WidgetsSelector selector(app->parentWidget());
        selector.show(this);
    }

    QSettings settings;
    app->setFullscreen(settings.value(QStringLiteral("main/fullscreen"), false).toBool());
    app->configChanged();
    if (settings.contains(QStringLiteral("main/hapticFeedback")))
        app->setHapticOnClick(settings.value(QStringLiteral("main/hapticFeedback")).toBool());
    app->setPlaySounds(settings.value(QStringLiteral("main/playSounds"), true).toBool());
    app->setSensorsEnabled(settings.value(QStringLiteral("main/sensors"), true).toBool());
    app->setHapticFeedbackTime(settings.value(QStringLiteral("main/hapticFeedbackTime"), 50).toInt());

    if (widgetsBar.dockSettingChanged()) {
        widgetsBar.updateButtonDock(true);
        resizeObjects();
        widgetsBar.showHide(settings.value(QStringLiteral("main/barVisible"), true).toBool());
        placement.keepClearOfTheBar();
    }

    snapping.readSettings(settings, catalogue.size());

    SettingsFile::write(settings);

    // The sets that remain keep their remembered window; added ones start at 0.
    place.setLayoutCount(boundedCount(settings.value(QStringLiteral("main/maxLayouts"), 4), LayoutSetLimit));

    switcher.setInstantRedraw(settings.value(QStringLiteral("main/transitionInstantRedraw"), false).toBool());
    app->setThreadedCommands(settings.value(QStringLiteral("main/threadedCommands"), true).toBool());
    if (!app->getThreadedCommands())
        app->clearCommands();

    QString event = QStringLiteral("ConfigChanged");
    app->RaiseEvent(event, QList<QScriptValue>());
    emit settingsStore->configChanged();
}

void KSMainProvider::openWidgetsInstaller(FunctionArguments *)
{
    WidgetsInstallWindow window(app->parentWidget());
    if (window.install())
        updateWidgetsBar();
}

void KSMainProvider::updateWidgetsBar()
{
    readCatalogue();
}

void KSMainProvider::readCatalogue()
{
    const QStringList added = catalogue.read(app->appPath());
    if (widgetsBar.object()) {
        for (const QString &id : added) {
            Widget *widget = catalogue.value(id);
            if (KSObject *icon = widget ? widgetsBar.loadIcon(widget) : nullptr) {
                widgetSignals.watchIcon(icon);
                callScript(app, icon, QStringLiteral("onWidgetLoad"));
            }
        }
    }
    catalogue.tell(app->scene());
}
