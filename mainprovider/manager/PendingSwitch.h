#pragma once

// A window or layout-set switch asked for while a slide runs; it waits in the layout
// switcher's queue and starts, not reversed, when the slides before it have ended.
struct PendingSwitch
{
    int index = 0;         // the window or layout set asked for
    bool isWindow = false; // a window switch, else a layout-set switch
};
