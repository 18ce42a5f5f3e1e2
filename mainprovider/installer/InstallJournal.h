#pragma once

#include "UniqueFd.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

// The write-ahead journal of one install or uninstall in the application directory, the
// file "uninstall/install.journal": what the operation is about to do is written down
// before it is done, so that an operation cut short (the process killed) is found at the
// next start and undone, or, once committed, finished. (Nothing is flushed to the disk on
// the way: a power loss may still leave a mix.)
//
// An install notes every file and folder it is about to make or remove, and keeps every
// file it is about to replace or remove (a hard link, else a copy, under
// "uninstall/install.kept/", noted with its size and content hash once it stands) until it
// ends: rolling back deletes the files it made, then the folders it made (the last made
// first), then puts the kept files back and makes the removed folders again, so a failed
// or interrupted install leaves exactly what was there. A kept file is known by its
// content, so a directory copied elsewhere mid-install (a backup put back, a move to
// another card) recovers as the original would; a made file whose kept predecessor is not
// the content kept stays, so that no widget is left without its file. Rolling back and
// finishing may be cut short and run again any number of times: the kept files stay until
// the journal has been emptied, and a kept file is put back as a further link, so a run
// that deletes it again as made finds it kept still. A step that fails keeps the journal
// and the kept files for the next start, and so does a journal that cannot be emptied; a
// kept file that can never go back (its place now lies behind a link or is a folder
// holding something) sets the journal and the kept files aside in a folder of their own
// instead of holding up every later install. An uninstall is named, and finished once
// committed. The journal is locked while its operation runs, which tells a live operation
// (of another process) from one that was cut short.
//
// The journal lives in the person's folder, where a crash, a person, a backup or another
// program may leave anything, so a journal taken over from an earlier run is trusted only
// as far as this class writes journals: a journal file that is no regular file or over
// JournalLimit, or whose first line names no operation, is moved aside
// as "install.journal.bad" (a kept folder that is no plain folder as "install.kept.bad"),
// and of its lines only those an operation of its kind writes are acted on (see adopt()).
// Every path is walked from the application directory without following a link: a link
// on the way stops the step, and a link at the end is removed or replaced as a link.
class InstallJournal
{
public:
    enum Kind { Install, Uninstall };
    // Why the journal could not be begun or noted in.
    enum Failure {
        NoFailure,
        Busy,        // another operation runs in the directory
        Unfinished,  // one cut short was not recovered (it is retried at each start)
        NoFolder,    // there is no folder "uninstall"
        NoRoom,      // the disk is full
        NotWritable, // the journal cannot be written (a read-only disk, or over its bound)
    };

    // The largest journal this class writes or takes over: a line for each entry of the
    // largest package, and one for each file of its earlier version, with room to spare.
    static constexpr qint64 JournalLimit = 8 * 1024 * 1024;

    // The journal of the application directory `appDir` (absolute, cleaned, without a
    // closing "/"); nothing is written before begin().
    explicit InstallJournal(const QString &appDir);
    // An operation begun and not ended is rolled back, or finished once committed.
    ~InstallJournal();
    InstallJournal(const InstallJournal &) = delete;
    InstallJournal &operator=(const InstallJournal &) = delete;

    // Starts the journal of an operation on the widget `uniqueId` (empty while an install
    // has not read its manifest yet; see setUniqueId). False, failure() telling why, when
    // it cannot be written or another operation holds the directory.
    bool begin(Kind kind, const QString &uniqueId = QString());
    bool setUniqueId(const QString &uniqueId);
    Failure failure() const { return lastFailure; }
    // The system's error behind failure() (NoRoom, NotWritable), 0 when there was none (the
    // journal's bound, a link on the way).
    int failureError() const { return lastFailure == NoRoom || lastFailure == NotWritable ? lastError : 0; }

    // Each of these is called before its step, with a path relative to the application
    // directory ("/" between folders). False when the journal cannot note it (failure()
    // tells why), in which case the step must not be taken.
    bool willCreate(const QString &relative);       // a file that does not exist yet
    bool willCreateFolder(const QString &relative); // a folder that does not exist yet
    // An existing file about to be replaced or removed: false also when it is no regular
    // file or lies behind a link, which is then left alone.
    bool keep(const QString &relative);
    // A folder in which the operation's writers leave temporaries while they write: they
    // are removed when the operation is rolled back.
    bool willWriteIn(const QString &relativeFolder);
    // An empty folder about to be removed before the commit; made again on roll-back.
    bool willRemoveFolder(const QString &relative);
    // A step for after the commit, finished even when the process dies after it: removing
    // the widget's settings group. (Earlier journals also noted folders to remove then,
    // when empty; they are still finished.)
    bool afterCommitRemoveSettings(const QString &group);

    // The operation is complete: from here on it is finished, never undone.
    bool commit();
    // After commit: runs the steps for after it and drops the kept files and the journal.
    // False, problemKind() telling what failed, when the settings could not be written, a
    // temporary or an empty folder could not be removed or the journal could not be
    // emptied: the journal stays for the next start; or, when what failed can never be done
    // as things stand (isLastingError), it is set aside as rollBack() does.
    bool finish();
    // Undoes every step noted and drops the journal. False, problem() naming the path,
    // when a made file could not be deleted, a kept file could not be put back or the
    // journal could not be emptied: the journal and the kept files stay for the next
    // start; or, when what failed can never be done (a kept file's place now lies behind a
    // link or is a folder holding something, or the system refuses it for good:
    // isLastingError), they are set aside (setAsideFolder() names where) and the directory
    // is free for the next operation.
    bool rollBack();
    // Sets the journal and the kept files aside in a folder of their own under
    // "uninstall/" (setAsideFolder() names it) and leaves the directory free: for an
    // operation whose own steps after the commit can never be done. False when they could
    // not be moved; the journal then stays for the next start.
    bool setAside();
    // Leaves the journal, unlocked, for the next start to take up again.
    void keepForNextStart();
    // Drops the journal as it stands, undoing and finishing nothing: for an operation whose
    // own journal waits elsewhere (a set-aside uninstall tried again at a start), which
    // this one only held the directory for.
    bool discard() { return dropJournal(); }

    // What failed last and where (a path relative to the application directory, or the
    // settings group).
    enum Problem {
        NoProblem,
        RemoveFailed,   // a file, a temporary or a folder could not be deleted
        RestoreFailed,  // a kept file could not be put back or a folder made again
        SettingsFailed, // the settings could not be written
        JournalFailed,  // the journal could not be emptied
    };
    Problem problemKind() const { return failedKind; }
    QString problem() const { return failedPath; }
    // The system's error of that failure, 0 when there was none.
    int problemError() const { return failedError; }
    // Where a roll-back that could never be completed set the journal and the kept files
    // aside, relative to the application directory; empty when it did not.
    QString setAsideFolder() const { return asideFolder; }

    Kind kind() const { return journalKind; }
    QString uniqueId() const { return id; }
    bool committed() const { return isCommitted; }

    // The journal an operation cut short left in `appDir`, taken over (and locked); null
    // when there is none, when its operation still runs, or when it was moved aside. Of
    // its whole lines these are taken, each only as this class writes it:
    //  - the first: "install" or "uninstall" with a unique id the installer accepts;
    //  - an install's "id" (an id the installer accepts), "commit", and its steps, each
    //    with a path that stays inside the directory (no "..", no control character) and,
    //    "temps" aside, outside "providers/":
    //    "new" and "kept" (with a number not taken before and the kept file's size and
    //    content hash, or its inode as earlier journals noted, which the kept file must
    //    still match to be put back) for a path that no other widget's record lists, and
    //    for a path out of every package's reach (installerProtectsPath) only when it is
    //    the catalogue, the settings definitions or the install's own uninstall record,
    //    or their temporaries; "dir", "removed" and "rmdir" for a folder a package may
    //    make ("removed" is made again only when the widget's record lists it); "temps"
    //    for the directory itself or such a folder; "settings" for the install's own id;
    //  - an uninstall's "commit" (without it, nothing of the uninstall was done).
    // Every other line is passed over with a log line.
    static std::unique_ptr<InstallJournal> adopt(const QString &appDir);

    // Removes the extraction temporaries (".kx-unzip-" files) in `folder` that no writer
    // holds locked. Called only by the holder of a journal: no other install writes in the
    // directory meanwhile, so an unlocked one is what a killed install left.
    static void removeStaleTemporaries(const QString &folder);

private:
    struct Step
    {
        QString verb;
        QStringList arguments;
    };

    bool append(const QString &verb, const QStringList &arguments);
    bool acceptsStep(const Step &step, const QSet<int> &keptNumbers) const;
    QSet<QString> unverifiedKept(int keptFolder) const;
    bool undoMade(const QSet<QString> &unverified);
    bool restoreKept(const QSet<QString> &unverified);
    bool remakeRemovedFolders();
    bool removeTemporaries();
    bool dropJournal();
    void beginReplay();
    void fail(Problem kind, const QString &path, int error);
    void noteFailure(int error);
    void close();

    QString appDir;
    Kind journalKind = Install;
    QString id;
    UniqueFd fd;               // the journal, locked, while the operation runs
    qint64 written = 0;        // the journal's size
    bool isCommitted = false;
    bool ended = true;         // nothing to undo: not begun, rolled back, finished or left
    int keptCount = 0;
    bool damaged = false;      // a line written in part could not be cut off
    Failure lastFailure = NoFailure;
    int lastError = 0;         // errno of the failure to note, 0 for none
    Problem failedKind = NoProblem;
    QString failedPath;
    int failedError = 0;
    bool onlyLasting = true;   // every step that failed in this replay can never be done
    QString asideFolder;
    QList<Step> steps;         // in the order noted
    QSet<QString> tempsFolders; // the folders of its "temps" steps
};
