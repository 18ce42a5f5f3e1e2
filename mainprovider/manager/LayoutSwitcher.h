#pragma once

#include "PendingSwitch.h"
#include "ksmainprovider_export.h"

#include <QMutex>
#include <QObject>
#include <QQueue>
#include <QVector>

#include <functional>

class IApplication;
class KSObject;
class QTimerEvent;

// The main provider's layout sets and windows and the slides between them: the current
// set and window, the window each set last showed in either orientation, the slide that
// runs (a window slide, or a layout slide whose old set leaves before the new one comes
// in) with the switches asked for meanwhile waiting their turn, the drag lock a slide
// forces on, and the page indicator ("window | set") that shows where the view is for a
// moment after a change. A switch may be asked for from a script thread: one mutex
// guards the slide state and the queue, and is never held across a call out.
class KSMAINPROVIDER_EXPORT LayoutSwitcher : public QObject
{
public:
    // What the switcher asks of the provider that owns it.
    struct Hooks
    {
        std::function<KSObject *(int window)> container;     // the container of a window, or null
        std::function<void()> stopSaving;                     // calls off the delayed save of the layout
        std::function<void(bool landscape, int set)> loadSet; // saves the layout and loads that set's
        std::function<void()> applySet;                       // applies the set loaded, for a switch
        std::function<void()> clearSnaps;                     // the snapper, when on, forgets every widget
        std::function<void()> snapWindow;                     // ... and learns the current window's
    };

    explicit LayoutSwitcher(Hooks hooks);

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
    // A slide is setting the core's drag lock right now, not the user.
    bool forcingDragLock() const { return slideLocking; }

    // Every layout set of `layouts` remembers window 0, in both orientations.
    void resetWindows(int layouts);
    // The number of layout sets changed: the sets that remain keep their remembered
    // window; added ones start at 0.
    void resizeWindows(int layouts);
    // The window last shown in a layout set; 0 outside the tables.
    int rememberedWindow(int orientation, int set) const;

    // Shows the page indicator ("window | set") for pageWindowDelay ms.
    void showPW();
    // Stops the indicator's timer; the indicator stays as it is.
    void stopIndicator();

    int currentLayout = 0;                // current layout set
    int currentWindow = 0;                // current window
    bool savedDragLock = false;           // the user's drag lock while a slide forces it on
    bool transitionInstantRedraw = false; // layout slides repaint at every step

protected:
    void timerEvent(QTimerEvent *event) override;

    // Starts a translation of a window container to (x, y).
    void slide(KSObject *window, int x, int y, int duration);
    // Begins a switch asked for. Under the switch lock: while a slide runs the switch waits
    // in the queue (and the indicator shows); otherwise, when `canStart` (asked under the
    // lock) agrees, a slide of its kind counts as running from now on (a window slide waits
    // for its two windows' transformations) and the slide's drag lock goes on, the user's
    // kept aside. True when the slide is the caller's to start.
    bool beginSwitch(const PendingSwitch &request, const std::function<bool()> &canStart);
    // The old layout set of that orientation has slid out: the store saves it and loads
    // the new one, which is applied on the window the set remembers. Returns the
    // container that shows it.
    KSObject *enterLayoutSet(bool landscape);
    // Sets the drag lock a slide forces on or gives back; "main/dragLock" keeps the
    // user's lock.
    void setSlideDragLock(bool locked);
    // The object of the core at a path ("MAIN.PageWindow"), or null.
    KSObject *findObject(QString path) const;

    Hooks hooks;                           // the provider's part in a switch
    IApplication *app = nullptr;           // the core, kept by setApplication
    int previousWindow = 0;                // window shown before the last window slide
    QVector<int> windowOfSet[2];           // window last shown in each layout set, portrait and landscape
    bool transitioning = false;            // a slide runs
    bool windowSlide = false;              // the running slide is a window slide
    bool slidingIn = false;                // the layout slide's new set is sliding in
    bool slideLocking = false;             // a slide is setting the drag lock, not the user
    int pendingSlides = 0;                 // window-slide transformations still running
    QMutex switchMutex;                    // guards the slide state and the switch queue
    QQueue<PendingSwitch> pendingSwitches; // switches asked for while a slide runs, oldest first
    int pageWindowTimer = 0;               // timer hiding the page-window indicator, 0 for none
    int pageWindowDelay = 1000;            // ms the indicator stays
};
