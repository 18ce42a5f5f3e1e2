#pragma once

#include "PendingSwitch.h"
#include "ksmainprovider_export.h"

#include <QMutex>
#include <QObject>
#include <QQueue>

#include <functional>

class IApplication;
class KSObject;
class LayoutSets;
class QTimerEvent;
class ViewPlace;
class WidgetInstances;
class WidgetPlacement;
class WidgetSnapping;
class WidgetWindows;

// The slides between the main provider's layout sets and windows: the slide that runs (a
// window slide, or a layout slide whose old set leaves before the new one comes in) with
// the switches asked for meanwhile waiting their turn, the drag lock a slide forces on,
// and the page indicator ("window | set") that shows where the view is for a moment after
// a change. A switch moves the view's place; a layout slide has the layout sets save the
// old set and load the new one, and the placement apply it. A switch may be asked for from
// a script thread: one mutex guards the slide state and the queue, and is never held
// across a call out.
class KSMAINPROVIDER_EXPORT LayoutSwitcher : public QObject
{
public:
    LayoutSwitcher(ViewPlace &place, LayoutSets &sets, WidgetPlacement &placement, const WidgetWindows &windows,
                   WidgetSnapping &snapping, const WidgetInstances &instances);

    // Keeps the core, whose drag lock, view and objects the slides use.
    void setApplication(IApplication *application) { app = application; }

    // A slide to a layout set (`reverse` flips the direction) or to a window; while a
    // slide runs the switch waits in the queue.
    void switchLayout(int set, bool reverse);
    void switchWindow(int window, bool reverse);
    // A window container's transformation ended: a window slide ends when both windows
    // have arrived; a layout slide enters the new set once the old one has slid out, and
    // ends when the new one has slid in.
    void transformFinished(KSObject *o);
    // Ends a running slide at once where it was going (a layout slide of that
    // orientation still leaving enters its new set), with the user's drag lock back;
    // false when none ran. Queued switches stay queued.
    bool finishSlideNow(bool landscape);
    // A slide ended: the next queued switch starts, or dragging is given back.
    void endSlide();

    // The user's drag lock: the one kept aside while a slide runs, else the core's.
    bool userDragLock() const;
    // The user's drag lock as last kept aside: by the last slide, turn or start.
    bool savedDragLock() const { return savedLock; }
    // Keeps the user's drag lock aside, as a slide does when it starts.
    void saveDragLock(bool locked) { savedLock = locked; }
    // A slide is setting the core's drag lock right now, not the user.
    bool forcingDragLock() const { return slideLocking; }

    // Layout slides repaint at every step.
    bool instantRedraw() const { return transitionInstantRedraw; }
    void setInstantRedraw(bool on) { transitionInstantRedraw = on; }

    // Shows the page indicator ("window | set") for pageWindowDelay ms.
    void showPW();
    // Stops the indicator's timer; the indicator stays as it is.
    void stopIndicator();

protected:
    // The page indicator's timer.
    void timerEvent(QTimerEvent *event) override;

    bool transitioning = false;            // a slide runs
    QQueue<PendingSwitch> pendingSwitches; // switches asked for while a slide runs, oldest first

private:
    // Starts a translation of a window container to (x, y).
    void slide(KSObject *window, int x, int y, int duration);
    // Begins a switch asked for. Under the switch lock: while a slide runs the switch waits
    // in the queue (and the indicator shows); otherwise, when `canStart` (asked under the
    // lock) agrees, a slide of its kind counts as running from now on (a window slide waits
    // for its two windows' transformations) and the slide's drag lock goes on, the user's
    // kept aside. True when the slide is the caller's to start.
    bool beginSwitch(const PendingSwitch &request, const std::function<bool()> &canStart);
    // The old layout set of that orientation has slid out: the layout sets save it and
    // load the new one, which the placement applies on the window the set remembers.
    // Returns the container that shows it.
    KSObject *enterLayoutSet(bool landscape);
    // Sets the drag lock a slide forces on or gives back; "main/dragLock" keeps the
    // user's lock.
    void setSlideDragLock(bool locked);

    ViewPlace &place;                     // the current set and window, and each set's window
    LayoutSets &sets;                     // the layout store, its files and its delayed save
    WidgetPlacement &placement;           // applies the new set to the open widgets
    const WidgetWindows &windows;         // the window containers that slide
    WidgetSnapping &snapping;             // the snapper, which follows the window shown
    const WidgetInstances &instances;     // the open widgets the snapper learns
    IApplication *app = nullptr;          // the core, kept by setApplication
    int previousWindow = 0;               // window shown before the last window slide
    bool savedLock = false;               // the user's drag lock while a slide forces it on
    bool transitionInstantRedraw = false; // layout slides repaint at every step
    bool windowSlide = false;             // the running slide is a window slide
    bool slidingIn = false;               // the layout slide's new set is sliding in
    bool slideLocking = false;            // a slide is setting the drag lock, not the user
    int pendingSlides = 0;                // window-slide transformations still running
    QMutex switchMutex;                   // guards the slide state and the switch queue
    int pageWindowTimer = 0;              // timer hiding the page-window indicator, 0 for none
    int pageWindowDelay = 1000;           // ms the indicator stays
};
