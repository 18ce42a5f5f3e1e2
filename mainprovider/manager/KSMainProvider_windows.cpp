#include "KSMainProvider.h"

#include "FunctionArguments.h"
#include "GestureParam.h"
#include "IApplication.h"
#include "KSMainProvider_p.h"
#include "KSObject.h"
#include "SettingsFile.h"
#include "TransformationParam.h"
#include "WidgetInstance.h"

#include <QMutexLocker>
#include <QSettings>

// ---------------------------------------------------------------------------------------
// Windows and layout sets.

void KSMainProvider::slide(KSObject *window, int x, int y, int duration)
{
    TransformationParam target;
    target.translate = true;
    target.x = x;
    target.y = y;
    window->createTransformation(&target, duration, 20, QStringLiteral("EaseOutCurve"), true);
}

void KSMainProvider::switchLayout(int set, bool reverse)
{
    KSObject *window = container(switcher.currentWindow);
    bool queued = false;
    {
        // The slide counts as running before anything is called out: a script reacting to
        // the drag lock, the indicator or an event queues its switch.
        QMutexLocker locker(&switchMutex);
        if (transitioning) {
            pendingSwitches.enqueue(PendingSwitch{set, false});
            queued = true;
        } else if (!window) {
            // Without the container no slide would ever end.
            return;
        } else {
            transitioning = true;
            windowSlide = false;
        }
    }
    if (queued) {
        switcher.showPW();
        return;
    }
    savedDragLock = app->getDragLock();
    setSlideDragLock(true);

    // Up (the next set comes from below) going forward, down going back.
    const bool up = reverse ? switcher.currentLayout >= set : switcher.currentLayout < set;
    switcher.currentLayout = set;
    const bool landscape = app->landscape();
    QSettings settings;
    settings.setValue(QStringLiteral("main/currentLayoutSet") + (landscape ? QLatin1Char('L') : QLatin1Char('P')),
                      QString::number(set));
    SettingsFile::write(settings);
    if (saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
    }
    slide(window, 0, up ? -app->height() : app->height(), 300);
    window->setTransformInstantRedraw(transitionInstantRedraw);
    window->playTransformation();
    switcher.showPW();
}

void KSMainProvider::switchWindow(int window, bool reverse)
{
    KSObject *from = container(switcher.currentWindow);
    KSObject *to = container(window);
    bool queued = false;
    {
        QMutexLocker locker(&switchMutex);
        if (transitioning) {
            pendingSwitches.enqueue(PendingSwitch{window, true});
            queued = true;
        } else if (window == switcher.currentWindow || !from || !to) {
            return;
        } else {
            transitioning = true;
            windowSlide = true;
            pendingSlides = 2;
        }
    }
    if (queued) {
        switcher.showPW();
        return;
    }
    savedDragLock = app->getDragLock();
    setSlideDragLock(true);

    switcher.rememberWindow(app->landscape() ? 1 : 0, switcher.currentLayout, window);
    int d = switcher.currentWindow - window;
    if (reverse)
        d = -d;
    if (snapping)
        snapper.clear();

    // Forward the new window comes in from the right and the old one leaves to the
    // left; backward the other way round. Both follow the new window's time line.
    const int w = app->width();
    const int start = d < 1 ? w : -w;
    to->setPos(start, 0);
    slide(to, 0, 0, 400);
    to->playTransformation();
    TransformationParam away;
    away.translate = true;
    away.x = -start;
    away.y = 0;
    from->createTransformation(&away, to);
    from->playTransformation();
    previousWindow = switcher.currentWindow;
    switcher.currentWindow = window;
    to->setVisible(true);
    if (snapping) {
        for (WidgetInstance *instance : qAsConst(instances[layoutStore.currentIndex]))
            addToSnapper(instance);
    }
    switcher.showPW();
}

void KSMainProvider::transformFinished(KSObject *o, KSObjectTransformation *)
{
    bool isWindowSlide = false;
    {
        QMutexLocker locker(&switchMutex);
        if (!transitioning)
            return;
        isWindowSlide = windowSlide;
    }
    if (isWindowSlide) {
        if (--pendingSlides > 0)
            return;
        if (KSObject *left = container(previousWindow))
            left->setVisible(false);
        if (!savedDragLock)
            setSlideDragLock(false);
        QString windowChanged = QStringLiteral("WindowChanged");
        app->RaiseEvent(windowChanged, QList<QScriptValue>());
        endSlide();
        return;
    }

    KSObject *sliding = container(switcher.currentWindow);
    if (!o || o != sliding)
        return;
    if (slidingIn) {
        // The new set has slid in.
        endSlide();
        return;
    }

    // The old set has slid out: the new one is applied and slides in, from the side
    // opposite to where the old one left.
    const int y0 = sliding->y();
    sliding = enterLayoutSet(app->landscape());
    sliding->setPos(sliding->x(), y0 >= 0 ? -app->height() : app->height());
    slide(sliding, sliding->x(), 0, 300);
    sliding->setTransformInstantRedraw(transitionInstantRedraw);
    sliding->playTransformation();
    QString layoutChanged = QStringLiteral("LayoutChanged");
    app->RaiseEvent(layoutChanged, QList<QScriptValue>());
}

KSObject *KSMainProvider::enterLayoutSet(bool landscape)
{
    if (saveTimer) {
        killTimer(saveTimer);
        saveTimer = 0;
    }
    saveCurrentLayout();
    const QString setText = QString::number(switcher.currentLayout);
    layoutStore.currentSet = setText;
    if (!layoutStore.load(layoutFile(landscape, setText)))
        createLayout(landscape, setText);
    if (!savedDragLock)
        setSlideDragLock(false);
    if (snapping)
        snapper.clear();
    slidingIn = true;
    applyLayout(true);

    KSObject *sliding = container(switcher.currentWindow);
    const int remembered = switcher.rememberedWindow(landscape ? 1 : 0, switcher.currentLayout);
    if (remembered != switcher.currentWindow && container(remembered)) {
        sliding->setVisible(false);
        sliding->setPos(app->width(), 0);
        switcher.currentWindow = remembered;
        sliding = container(remembered);
        sliding->setPos(0, sliding->y());
        sliding->setVisible(true);
        QString windowChanged = QStringLiteral("WindowChanged");
        app->RaiseEvent(windowChanged, QList<QScriptValue>());
    }
    return sliding;
}

bool KSMainProvider::finishSlideNow(bool landscape)
{
    bool isWindowSlide = false;
    {
        QMutexLocker locker(&switchMutex);
        if (!transitioning)
            return false;
        isWindowSlide = windowSlide;
    }
    if (isWindowSlide) {
        // The old window follows the new one's time line: it lets go of it first.
        KSObject *from = container(previousWindow);
        KSObject *to = container(switcher.currentWindow);
        if (from)
            from->stopTransformation();
        if (to) {
            to->stopTransformation();
            to->setPos(0, 0);
        }
        if (from && from != to)
            from->setVisible(false);
        QString windowChanged = QStringLiteral("WindowChanged");
        app->RaiseEvent(windowChanged, QList<QScriptValue>());
    } else if (KSObject *sliding = container(switcher.currentWindow)) {
        sliding->stopTransformation();
        if (!slidingIn) {
            // Cut short while the old set left: the new set is entered all the same, so
            // that the store holds the set "main/currentLayoutSet" names.
            sliding = enterLayoutSet(landscape);
            QString layoutChanged = QStringLiteral("LayoutChanged");
            app->RaiseEvent(layoutChanged, QList<QScriptValue>());
        }
        sliding->setPos(sliding->x(), 0);
    }
    {
        QMutexLocker locker(&switchMutex);
        transitioning = false;
        windowSlide = false;
        slidingIn = false;
    }
    if (!savedDragLock)
        setSlideDragLock(false);
    return true;
}

void KSMainProvider::endSlide()
{
    PendingSwitch next;
    {
        QMutexLocker locker(&switchMutex);
        transitioning = false;
        windowSlide = false;
        slidingIn = false;
        if (pendingSwitches.isEmpty()) {
            locker.unlock();
            if (!savedDragLock)
                setSlideDragLock(false);
            return;
        }
        next = pendingSwitches.dequeue();
    }
    if (next.isWindow)
        switchWindow(next.index, false);
    else
        switchLayout(next.index, false);
}

void KSMainProvider::gesture(GestureParam *p)
{
    if (!p || p->handled)
        return;
    // The target stays in range also when the current set lies beyond a reduced number
    // of sets; a wrap keeps the direction of the motion.
    const int lastLayout = maxLayouts - 1;
    const int lastWindow = maxWindows - 1;
    switch (p->gesture) {
    case 1:
        if (switcher.currentLayout <= 0)
            switchLayout(lastLayout, true);
        else if (switcher.currentLayout > lastLayout)
            switchLayout(lastLayout, false);
        else
            switchLayout(switcher.currentLayout - 1, false);
        break;
    case 2:
        if (switcher.currentLayout >= lastLayout)
            switchLayout(0, true);
        else
            switchLayout(switcher.currentLayout + 1, false);
        break;
    case 3:
        if (switcher.currentWindow <= 0)
            switchWindow(lastWindow, true);
        else
            switchWindow(qMin(switcher.currentWindow - 1, lastWindow), false);
        break;
    case 4:
        if (switcher.currentWindow >= lastWindow)
            switchWindow(0, true);
        else
            switchWindow(switcher.currentWindow + 1, false);
        break;
    default:
        break;
    }
    p->handled = true;
}

void KSMainProvider::setFullScreen(FunctionArguments *args)
{
    if (args->count() != 1 || !args->at(0).isBool())
        return;
    app->setFullscreen(args->at(0).toBool());
}

QScriptValue KSMainProvider::getFullScreen(FunctionArguments *)
{
    return QScriptValue(app->fullscreen());
}
