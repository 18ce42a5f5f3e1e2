/*
 * Runs the slides between layout sets and windows and the page indicator that follows each change.
 * A switch first passes beginSwitch, which queues it while a slide runs, or marks a slide running
 * and forces the drag lock on with the user's lock kept aside. A layout slide moves the old set's
 * container off, and its finished transformation has enterLayoutSet save the old set, load and
 * apply the new one, and slide it in. A window slide moves both containers at once and waits for
 * both to finish. endSlide then starts the oldest queued switch or gives dragging back.
 * finishSlideNow cuts a slide short instead.
 */
#include "LayoutSwitcher.h"

#include "IApplication.h"
#include "KSObject.h"
#include "KSText.h"
#include "KSMainProvider_p.h"
#include "LayoutSets.h"
#include "SettingsFile.h"
#include "TransformationParam.h"
#include "ViewPlace.h"
#include "WidgetInstances.h"
#include "WidgetPlacement.h"
#include "WidgetSnapping.h"
#include "WidgetWindows.h"

#include <QMutexLocker>
#include <QSettings>
#include <QTimerEvent>

LayoutSwitcher::LayoutSwitcher(ViewPlace &place, LayoutSets &sets, WidgetPlacement &placement,
                               const WidgetWindows &windows, WidgetSnapping &snapping,
                               const WidgetInstances &instances)
    : place(place), sets(sets), placement(placement), windows(windows), snapping(snapping), instances(instances)
{
}

void LayoutSwitcher::slide(KSObject *window, int x, int y, int duration)
{
    TransformationParam target;
    target.translate = true;
    target.x = x;
    target.y = y;
    window->createTransformation(&target, duration, 20, QStringLiteral("EaseOutCurve"), true);
}

bool LayoutSwitcher::beginSwitch(const PendingSwitch &request, const std::function<bool()> &canStart)
{
    bool queued = false;
    {
        QMutexLocker locker(&switchMutex);
        // canStart is asked under the lock, so two callers cannot both find no slide running and
        // both start one.
        if (transitioning) {
            pendingSwitches.enqueue(request);
            queued = true;
        } else if (!canStart()) {
            return false;
        } else {
            transitioning = true;
            windowSlide = request.isWindow;
            // Both the incoming and the leaving container report to transformFinished, and the
            // slide ends only after the second report.
            if (request.isWindow)
                pendingSlides = 2;
        }
    }
    // The indicator is shown outside the lock because showPW calls into the core, and the mutex is
    // never held across a call out.
    if (queued) {
        showPW();
        return false;
    }
    // The user's lock is read before the slide forces its own, so it can be given back when the
    // slide ends.
    savedLock = app->getDragLock();
    setSlideDragLock(true);
    return true;
}

void LayoutSwitcher::switchLayout(int set, bool reverse)
{
    KSObject *window = windows.container(place.window());
    // The slide counts as running before anything is called out: a script reacting to
    // the drag lock, the indicator or an event queues its switch. Without the container
    // no slide would ever end.
    if (!beginSwitch(PendingSwitch{set, false}, [&] { return window != nullptr; }))
        return;

    // Up (the next set comes from below) going forward, down going back.
    const bool up = reverse ? place.layout() >= set : place.layout() < set;
    // The place and the setting name the new set before it is loaded, so finishSlideNow can enter
    // the set "main/currentLayoutSet" names when it cuts the slide short.
    place.setLayout(set);
    const bool landscape = app->landscape();
    QSettings settings;
    settings.setValue(LayoutSets::setKey(landscape), QString::number(set));
    SettingsFile::write(settings);
    // loadSet saves the old set at once when it has slid out, so the delayed save is dropped and
    // does not run during the slide.
    sets.cancelDelayedSave();
    // With reverse false, going from set 1 to set 3 gives up = true. The old set leaves to y =
    // -height, and transformFinished later brings the new one in from +height.
    slide(window, 0, up ? -app->height() : app->height(), 300);
    window->setTransformInstantRedraw(transitionInstantRedraw);
    window->playTransformation();
    showPW();
}

void LayoutSwitcher::switchWindow(int window, bool reverse)
{
    KSObject *from = windows.container(place.window());
    KSObject *to = windows.container(window);
    // Without a change of window or without both containers, the switch is dropped, not queued.
    if (!beginSwitch(PendingSwitch{window, true}, [&] { return window != place.window() && from && to; }))
        return;

    place.rememberWindow(app->landscape() ? 1 : 0, window);
    int d = place.window() - window;
    if (reverse)
        d = -d;
    snapping.clear();

    // Forward the new window comes in from the right and the old one leaves to the
    // left; backward the other way round. Both follow the new window's time line.
    const int w = app->width();
    // Going from window 0 to window 2 gives d = -2 and start = w. The new window enters from the
    // right while the old one moves to -w.
    const int start = d < 1 ? w : -w;
    to->setPos(start, 0);
    slide(to, 0, 0, 400);
    to->playTransformation();
    TransformationParam away;
    away.translate = true;
    away.x = -start;
    away.y = 0;
    // The leaving container is tied to the new one's transformation, so both move together.
    from->createTransformation(&away, to);
    from->playTransformation();
    // This is kept so that the left window can be hidden once the slide ends.
    previousWindow = place.window();
    place.setWindow(window);
    to->setVisible(true);
    // The snapper learns the open widgets kept for the store's current orientation half.
    snapping.addWindow(instances[sets.store().currentIndex]);
    showPW();
}

void LayoutSwitcher::transformFinished(KSObject *o)
{
    bool isWindowSlide = false;
    {
        QMutexLocker locker(&switchMutex);
        // A transformation that ends with no slide running is ignored.
        if (!transitioning)
            return;
        isWindowSlide = windowSlide;
    }
    if (isWindowSlide) {
        if (--pendingSlides > 0)
            return;
        if (KSObject *left = windows.container(previousWindow))
            left->setVisible(false);
        if (!savedLock)
            setSlideDragLock(false);
        QString windowChanged = QStringLiteral("WindowChanged");
        app->RaiseEvent(windowChanged, QList<QScriptValue>());
        endSlide();
        return;
    }

    KSObject *sliding = windows.container(place.window());
    // In a layout slide, only the shown window's container marks a phase of the slide.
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

KSObject *LayoutSwitcher::enterLayoutSet(bool landscape)
{
    // loadSet writes the old set before reading the new one from its file, or creating it anew.
    sets.loadSet(landscape, place.layout());
    if (!savedLock)
        setSlideDragLock(false);
    snapping.clear();
    // This marks the second phase, so the container's next finished transformation ends the slide.
    slidingIn = true;
    placement.applyLayout(true, savedLock);

    KSObject *sliding = windows.container(place.window());
    const int remembered = place.windowOfCurrentSet(landscape ? 1 : 0);
    // If the new set remembers another window that exists, the current container is hidden and
    // moved off to the right. The remembered window is then shown at x = 0.
    if (remembered != place.window() && windows.container(remembered)) {
        sliding->setVisible(false);
        sliding->setPos(app->width(), 0);
        place.setWindow(remembered);
        sliding = windows.container(remembered);
        sliding->setPos(0, sliding->y());
        sliding->setVisible(true);
        QString windowChanged = QStringLiteral("WindowChanged");
        app->RaiseEvent(windowChanged, QList<QScriptValue>());
    }
    return sliding;
}

bool LayoutSwitcher::finishSlideNow(bool landscape)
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
        KSObject *from = windows.container(previousWindow);
        KSObject *to = windows.container(place.window());
        // The old window lets go of the new one's time line before that one is stopped.
        if (from)
            from->stopTransformation();
        if (to) {
            to->stopTransformation();
            to->setPos(0, 0);
        }
        // The old window is hidden only when it differs from the one now shown.
        if (from && from != to)
            from->setVisible(false);
        QString windowChanged = QStringLiteral("WindowChanged");
        app->RaiseEvent(windowChanged, QList<QScriptValue>());
    } else if (KSObject *sliding = windows.container(place.window())) {
        sliding->stopTransformation();
        // The slide was cut short while the old set was still leaving, so the new set has not been
        // loaded yet.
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
    // The queue is left as it is. Only the user's lock is given back.
    if (!savedLock)
        setSlideDragLock(false);
    return true;
}

void LayoutSwitcher::endSlide()
{
    PendingSwitch next;
    {
        QMutexLocker locker(&switchMutex);
        transitioning = false;
        windowSlide = false;
        slidingIn = false;
        if (pendingSwitches.isEmpty()) {
            // The lock is released before the drag lock changes, because that is a call out.
            locker.unlock();
            if (!savedLock)
                setSlideDragLock(false);
            return;
        }
        next = pendingSwitches.dequeue();
    }
    // A queued switch always runs forward, whatever reverse it was first asked with.
    if (next.isWindow)
        switchWindow(next.index, false);
    else
        switchLayout(next.index, false);
}

bool LayoutSwitcher::userDragLock() const
{
    // While a slide runs the engine's lock is the slide's; the user's is kept aside.
    return transitioning ? savedLock : app->getDragLock();
}

void LayoutSwitcher::setSlideDragLock(bool locked)
{
    // The flag is true only during the call, so code reacting to the lock change can tell a slide
    // from the user (forcingDragLock).
    slideLocking = true;
    app->setDragLock(locked);
    slideLocking = false;
}

void LayoutSwitcher::showPW()
{
    stopIndicator();
    // The indicator reads window first, then set: window 2 of set 1 shows "2 | 1".
    if (KSText *text = qobject_cast<KSText *>(findObject(app, QStringLiteral("MAIN.PageWindow.Text"))))
        text->setText(QString::number(place.window()) + QStringLiteral(" | ") + QString::number(place.layout()));
    KSObject *indicator = findObject(app, QStringLiteral("MAIN.PageWindow"));
    if (!indicator)
        return;
    indicator->setVisible(true);
    // The timer is restarted on every call, so the indicator stays for pageWindowDelay ms after
    // the last change.
    pageWindowTimer = startTimer(pageWindowDelay);
}

void LayoutSwitcher::stopIndicator()
{
    if (pageWindowTimer) {
        killTimer(pageWindowTimer);
        pageWindowTimer = 0;
    }
}

void LayoutSwitcher::timerEvent(QTimerEvent *event)
{
    // Only the indicator's timer is handled here. Any other timer goes to the base class.
    if (pageWindowTimer && event->timerId() == pageWindowTimer) {
        killTimer(pageWindowTimer);
        pageWindowTimer = 0;
        if (KSObject *indicator = findObject(app, QStringLiteral("MAIN.PageWindow")))
            indicator->setVisible(false);
        return;
    }
    QObject::timerEvent(event);
}
