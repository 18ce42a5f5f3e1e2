#pragma once

// The Today screen's side of a custom Today item: the record the screen keeps for each
// item and the two entry points an item library exports by name. The screen loads the
// library, calls InitializeCustomItem with the item's record and the Today view, and
// places the returned window in the view, cyp pixels high.

#include "PlatformTypes.h"

struct TODAYLISTITEM
{
    char szName[32] = {};   // the item's name in the Today screen's settings
    DWORD dwOrder = 0;      // position among the Today items
    DWORD cyp = 0;          // height of the item in pixels, set by the item
    BOOL fEnabled = 1;      // the user has the item switched on
    BOOL fOptions = 0;      // the item has an options dialog
    HINSTANCE hinstDLL = 0; // the loaded item library
    HWND hwndCustom = 0;    // the item's window, once created
};

// Entry point names and types of an item library.
constexpr const char *TodayItemInitializeName = "InitializeCustomItem";
constexpr const char *TodayItemOptionsDlgProcName = "CustomItemOptionsDlgProc";
using InitializeCustomItemFunction = HWND (*)(TODAYLISTITEM *item, HWND parent);
using CustomItemOptionsDlgProcFunction = BOOL (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
