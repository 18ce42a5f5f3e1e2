#pragma once

#include <QObject>
#include <QVector>

class IApplication;
class KSObject;
class QTimerEvent;

// Where the main provider's view is: the current layout set and window, the window each
// layout set last showed in either orientation, and the page indicator ("window | set")
// that shows them for a moment after a change.
class LayoutSwitcher : public QObject
{
public:
    LayoutSwitcher() = default;

    // Keeps the core, whose objects the indicator is found among.
    void setApplication(IApplication *application) { app = application; }

    // Every layout set of `layouts` remembers window 0, in both orientations.
    void resetWindows(int layouts);
    // The number of layout sets changed: the sets that remain keep their remembered
    // window; added ones start at 0.
    void resizeWindows(int layouts);
    // The layout set of that orientation now shows `window`; nothing outside the tables.
    void rememberWindow(int orientation, int set, int window);
    // The window last shown in a layout set; 0 outside the tables.
    int rememberedWindow(int orientation, int set) const;

    // Shows the page indicator ("window | set") for pageWindowDelay ms.
    void showPW();
    // Stops the indicator's timer; the indicator stays as it is.
    void stopIndicator();

    int currentLayout = 0; // current layout set
    int currentWindow = 0; // current window

protected:
    void timerEvent(QTimerEvent *event) override;

    // The object of the core at a path ("MAIN.PageWindow"), or null.
    KSObject *findObject(QString path) const;

    IApplication *app = nullptr;  // the core, kept by setApplication
    QVector<int> windowOfSet[2];  // window last shown in each layout set, portrait and landscape
    int pageWindowTimer = 0;      // timer hiding the page-window indicator, 0 for none
    int pageWindowDelay = 1000;   // ms the indicator stays
};
