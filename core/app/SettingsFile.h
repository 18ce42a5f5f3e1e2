#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

#include "kestrocore_export.h"

class QSettings;
class QTemporaryDir;

// The application's settings file as QSettings keeps it, in the format and under the names
// the core sets up. Before anything reads the settings at start-up, the files QSettings
// would read are checked: only regular files within MaxSize are handed over. A pipe, a
// device, a link to one or a huge file there holds no settings: the engine says so once
// and runs on the default settings, which then live in an empty folder of their own for
// the run, so nothing is read from or written through such a file. Writes are checked:
// one that does not leave the file holding what was meant (a full disk, an I/O error) puts
// the old file back byte for byte and is said in a warning, once until a write goes
// through again. A write keeps the old file under a second name, beside a mark of its
// own, until it knows the new one whole; a start after a write cut short puts that file
// back only for a marked write, and only when the settings file is missing or not whole.
// Writes and the start take turns with other processes by a lock on the settings folder,
// and wait for it, and for QSettings' own lock, a bounded time: a write that cannot have
// them fails, naming the holder; a start goes on without them and says so. QSettings' lock
// left by a process that ended, even one killed before it wrote its number into it (which
// Qt takes for held for half a minute), goes at once, under the folder's lock. Where
// QSettings' lock is left by a process that ended and cannot be removed (a folder that
// may not be written to), every write would wait for ever: the run then works on a copy
// of the settings, read as they are, and keeps no change to them.
class KESTROCORE_EXPORT SettingsFile
{
public:
    static const qint64 MaxSize;

    // Checks the files; on one it cannot use, points the settings at a folder of its own
    // for as long as the object lives.
    SettingsFile();
    // Points the settings back to their files.
    ~SettingsFile();
    SettingsFile(const SettingsFile &) = delete;
    SettingsFile &operator=(const SettingsFile &) = delete;

    // Writes the changes made through `settings` (with no group open) to the file, reads
    // the file back and flushes its folder; false when it does not hold them all (the file
    // is then the old one, byte for byte, and the settings in memory follow it again), or
    // when the folder could not be flushed (the new file is in place then, but may not
    // outlive a crash of the machine).
    static bool write(QSettings &settings);

private:
    // Settles, under the lock of its folder, what writes cut short left beside the
    // application's settings file `file`; why the file cannot be written in this run, or
    // nothing.
    static QString settleAtStart(const QString &file);
    // Settles what a write cut short left beside `file` (`real` once links are followed)
    // in the open folder `folder`: puts back the file it replaced when its write was marked
    // and the settings file is missing or not whole, and removes the further names.
    static void settleCutShortWrite(int folder, const QByteArray &real, const QString &file);

    std::unique_ptr<QTemporaryDir> session; // the run's own settings, when the files cannot be used
    QString userFolder;                     // where the settings were before
    QString systemFolder;
};
