#pragma once

#include "PlatformTypes.h"

#include <QStringList>

// The launcher's command line as the Today item writes it: the switch "-today", the item
// window's handle and the item library's module handle, both in signed decimal. Anything
// else (a missing or different switch, a missing handle, a handle that is not a decimal
// number, an item window of 0) is not a start by the Today item.
class LauncherArguments
{
public:
    // `arguments` are the decoded arguments after the program's name.
    static LauncherArguments parse(const QStringList &arguments);

    bool valid = false;    // started by the Today item with usable handles
    HWND itemWindow = 0;   // the Today item's window
    HINSTANCE instance = 0; // the item library's module handle, passed along unused
};
