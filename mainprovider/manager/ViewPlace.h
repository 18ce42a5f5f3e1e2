#pragma once

#include "ksmainprovider_export.h"

#include <QVector>

// Where the main screen's view stands: the current layout set and window, the number of
// layout sets, and the window each set last showed in either orientation (0 portrait, 1
// landscape), which a switch to the set or a turn of the view shows again.
class KSMAINPROVIDER_EXPORT ViewPlace
{
public:
    int layout() const { return currentLayout; }
    void setLayout(int set) { currentLayout = set; }
    int window() const { return currentWindow; }
    void setWindow(int window) { currentWindow = window; }

    // The number of layout sets.
    int layoutCount() const { return windowOfSet[0].size(); }
    // Sets the number of layout sets: the sets that remain keep their remembered window;
    // added ones start at 0.
    void setLayoutCount(int layouts);
    // The window last shown in a layout set; 0 outside the tables.
    int rememberedWindow(int orientation, int set) const;
    // The window last shown in the current layout set.
    int windowOfCurrentSet(int orientation) const { return rememberedWindow(orientation, currentLayout); }
    // The current layout set of that orientation shows `window` from now on.
    void rememberWindow(int orientation, int window);

private:
    int currentLayout = 0;       // current layout set
    int currentWindow = 0;       // current window
    QVector<int> windowOfSet[2]; // window last shown in each layout set, portrait and landscape
};
