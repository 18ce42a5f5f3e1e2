#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The write-ahead journal of one install or uninstall in the application directory, the
// file "uninstall/install.journal": what the operation is about to do is written down
// before it is done, so that an operation cut short (the process killed) is found at the
// next start and undone, or, once committed, finished. (Nothing is flushed to the disk on
// the way: a power loss may still leave a mix.)
//
// An install notes every file and folder it is about to make, and keeps every file it is
// about to replace or remove (a hard link, else a copy, under "uninstall/install.kept/")
// until it commits: rolling back deletes what it made and puts the kept files back, so a
// failed or interrupted install leaves exactly what was there. An uninstall is only
// named: once begun it is finished. The journal is locked while its operation runs, which
// tells a live operation (of another process) from one that was cut short.
class InstallJournal
{
public:
    enum Kind { Install, Uninstall };

    // The journal of the application directory `appDir` (absolute, cleaned, without a
    // closing "/"); nothing is written before begin().
    explicit InstallJournal(const QString &appDir);
    // An install begun and neither committed nor rolled back is rolled back.
    ~InstallJournal();
    InstallJournal(const InstallJournal &) = delete;
    InstallJournal &operator=(const InstallJournal &) = delete;

    // Starts the journal of an operation on the widget `uniqueId` (empty while an install
    // has not read its manifest yet; see setUniqueId). False when the journal cannot be
    // written (no "uninstall" folder) or another operation runs in this directory.
    bool begin(Kind kind, const QString &uniqueId = QString());
    void setUniqueId(const QString &uniqueId);

    // Each of these is called before its step, with a path relative to the application
    // directory ("/" between folders). False when the journal cannot note it, in which
    // case the step must not be taken.
    bool willCreate(const QString &relative);       // a file that does not exist yet
    bool willCreateFolder(const QString &relative); // a folder that does not exist yet
    bool keep(const QString &relative);             // an existing file about to be replaced or removed
    // A folder in which the operation's writers leave temporaries while they write: they
    // are removed when the operation is rolled back.
    bool willWriteIn(const QString &relativeFolder);
    // Steps for after the commit, finished even when the process dies after it: removing
    // a settings group, removing a folder when it is empty (deepest first).
    bool afterCommitRemoveSettings(const QString &group);
    bool afterCommitRemoveFolder(const QString &relative);

    // The install is complete: from here on it is finished, never undone.
    bool commit();
    // After commit: runs the steps for after it, drops the kept files and the journal.
    void finish();
    // Undoes every step noted (made files and folders go, kept files come back) and drops
    // the journal.
    void rollBack();

    Kind kind() const { return journalKind; }
    QString uniqueId() const { return id; }
    bool committed() const { return isCommitted; }

    // The journal an operation cut short left in `appDir`, taken over (and locked); null
    // when there is none, or when its operation still runs.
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
    QString absolute(const QString &relative) const;
    QString keptPath(int number) const;
    void dropJournal();
    void close();

    QString appDir;
    Kind journalKind = Install;
    QString id;
    int fd = -1;               // the journal, locked, while the operation runs
    bool isCommitted = false;
    bool ended = true;         // nothing to undo: not begun, rolled back or finished
    int keptCount = 0;
    QList<Step> steps;         // in the order noted
};
