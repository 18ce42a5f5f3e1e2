#include "KestroTodayItem.h"

#include "TodayItem.h"

#include <dlfcn.h>

namespace {

// The item of this process, owned by the library from load to unload. A plain pointer:
// a static object's destructor could run before or after detachLibrary().
TodayItem *moduleItem = nullptr;

// Loading the library registers the window class "Kestro"; the module handle is the
// address the library was loaded at.
__attribute__((constructor)) void attachLibrary()
{
    Dl_info info{};
    HINSTANCE module = 0;
    if (::dladdr(reinterpret_cast<void *>(&attachLibrary), &info) && info.dli_fbase)
        module = reinterpret_cast<HINSTANCE>(info.dli_fbase);
    moduleItem = new TodayItem(module);
    moduleItem->registerWindowClass();
}

// Unloading unregisters the class; an item window the Today screen left behind goes with
// the item, while its procedure still exists.
__attribute__((destructor)) void detachLibrary()
{
    if (!moduleItem)
        return;
    moduleItem->unregisterWindowClass();
    delete moduleItem;
    moduleItem = nullptr;
}

} // namespace

HWND InitializeCustomItem(TODAYLISTITEM *item, HWND parent)
{
    return moduleItem ? moduleItem->InitializeCustomItem(item, parent) : 0;
}

BOOL CustomItemOptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return TodayItem::CustomItemOptionsDlgProc(dialog, message, wParam, lParam);
}
