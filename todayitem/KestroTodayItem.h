#pragma once

// The Today-screen item library's entry points. The Today screen resolves them by name
// (the library exports nothing else); their types are those of TodayListItem.h.

#include "PlatformTypes.h"
#include "TodayListItem.h"
#include "kestrotodayitem_export.h"

extern "C" {
// Creates the item window in `parent` (the Today view) and starts the launcher; NULL when
// the item is disabled or an earlier launcher does not end.
KESTROTODAYITEM_EXPORT HWND InitializeCustomItem(TODAYLISTITEM *item, HWND parent);
// Dialog procedure of the item's options dialog.
KESTROTODAYITEM_EXPORT BOOL CustomItemOptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
}
