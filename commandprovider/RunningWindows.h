#pragma once

#include "PlatformTypes.h"

#include <QPixmap>
#include <QString>
#include <QVariantList>

class IApplication;
class QScriptValue;

// The programs that have a window open, as a task switcher lists them: the visible
// top-level windows with a title (but the launcher's own, the input panel button, the
// desktop and the programs menu), each with its handle and, on request, its program's
// icon or a snapshot registered as a shared image of the engine.
class RunningWindows
{
public:
    enum ImageMode { NoImages = 0, Icons = 1, Snapshots = 2 };

    // One entry per listed window: {"name": title, "hWnd": handle[, "imgRes": image]}.
    // An image is registered as `prefix` + the handle, or is the default program image
    // when none could be made.
    static QVariantList list(IApplication *app, const QString &prefix, ImageMode mode);
    // Drops one reference of the image of every entry of `entries` (a script array, read
    // up to its first empty index) that has one.
    static void releaseImages(IApplication *app, const QScriptValue &entries);
    // What a window of this process shows, when a Qt widget of this process shows it;
    // null for any other window.
    static QPixmap snapshot(HWND hwnd);
};
