#include "KSMainProvider.h"

#include "IApplication.h"
#include "KSObject.h"
#include "SettingsStore.h"

#include <QSettings>

// ---------------------------------------------------------------------------------------
// Turns of the view.

void KSMainProvider::landscapeChanged(bool landscape)
{
    // A slide still running would go on moving containers the turn places anew and
    // would hand the slide's drag lock to the new orientation as the user's: it ends
    // here, where it was going, and switches queued behind it start after the turn.
    const bool slideEnded = switcher.finishSlideNow(!landscape);
    resizeObjects();
    layoutSets.cancelDelayedSave();
    // The half shown so far goes to the file of the orientation left.
    layoutSets.store().save(layoutSets.layoutFile(!landscape, layoutSets.store().currentSet), false);

    const int set = layoutSets.layoutSetSetting(landscape);
    const QString setText = QString::number(set);
    snapping.snapper().clear();
    switcher.saveDragLock(app->getDragLock());
    if (!layoutSets.landscapeCache()) {
        const QString file = layoutSets.layoutFile(landscape, setText);
        if (layoutSets.store().load(file, 0))
            layoutSets.store().currentSet = setText;
        else
            layoutSets.createLayout(landscape, setText);
        QSettings settings;
        SettingsStore::storeSetting(settings, LayoutSets::setKey(landscape), setText);
        place.setLayout(set);
        placement.applyLayout(false, switcher.savedDragLock());
    } else {
        layoutSets.store().currentSet = setText;
        place.setLayout(set);
        placement.loadCachedLayout(landscape, switcher.savedDragLock());
    }
    // The new orientation's layout may have been made with the bar at another side.
    placement.keepClearOfTheBar();

    QString layoutChanged = QStringLiteral("LayoutChanged");
    app->RaiseEvent(layoutChanged, QList<QScriptValue>());

    const int remembered = place.windowOfCurrentSet(landscape ? 1 : 0);
    if (remembered != place.window() && windows.container(remembered)) {
        if (KSObject *old = windows.container(place.window())) {
            old->setVisible(false);
            old->setPos(0, app->height());
        }
        place.setWindow(remembered);
        KSObject *shown = windows.container(remembered);
        shown->setPos(0, 0);
        shown->setVisible(true);
        QString windowChanged = QStringLiteral("WindowChanged");
        app->RaiseEvent(windowChanged, QList<QScriptValue>());
    }
    switcher.showPW();
    if (slideEnded)
        switcher.endSlide();
}
