#pragma once

#include "PlatformTypes.h"

#include <QHash>
#include <QPixmap>
#include <QString>

class IApplication;
class QScriptValue;

// The programs that have a window open, as a task switcher lists them: the visible
// top-level windows with a title (but the launcher's own, the input panel button, the
// desktop and the programs menu), each with its handle and, on request, its program's
// icon or a snapshot registered as a shared image of the engine.
//
// Each listed entry that took a reference of a shared image remembers it, out of the
// scripts' reach: releasing a list drops exactly those references, each once, whatever
// the entries' "imgRes" say by then and however often a list is handed back. GUI thread
// only.
class RunningWindows
{
public:
    enum ImageMode { NoImages = 0, Icons = 1, Snapshots = 2 };

    // The script array of one entry per listed window: {"name": title, "hWnd": handle
    // [, "imgRes": image]}. An image is registered as `prefix` + the handle, or is the
    // default program image when none could be made.
    QScriptValue list(IApplication *app, const QString &prefix, ImageMode mode);
    // Drops the image reference that each entry of `entries` (a script array, read up to
    // its first empty index) took when it was listed, unless dropped already.
    void releaseImages(IApplication *app, const QScriptValue &entries);
    // What a window of this process shows, when a Qt widget of this process shows it;
    // null for any other window.
    static QPixmap snapshot(HWND hwnd);

private:
    QHash<quint64, QString> heldImages; // the image each listed entry holds, by the entry's mark
    quint64 nextMark = 1;
};
