#pragma once

#include "UniqueFd.h"
#include "kestroplatform_export.h"

#include <cstddef>
#include <functional>
#include <string>

#include <sys/types.h>

struct stat;

// The one way a file is replaced. The new contents go to a temporary made beside the
// target, never through a link, readable by its owner alone until it has the mode the
// file is to have; every write, the flush to disk and the close are checked, and only a
// complete temporary is renamed over the target, after which the folder is flushed too.
// On any failure before the rename the temporary goes, the old file stays byte for byte,
// and failure() says which step failed and why; a failed flush of the folder after the
// rename is a failure too (FolderFlush). A reader sees the old file or the new one, whole,
// and a process killed at any moment leaves at most a temporary behind, which the next
// replacement of the same file removes (and the sweeps below, for a whole folder).
class KESTROPLATFORM_EXPORT FileReplacement
{
public:
    // The step that failed.
    enum Step {
        NoFailure,
        Folder,    // the target's folder cannot be opened
        Target,    // what stands at the target cannot be replaced (a folder; or, for a
                   // replacement of regular files only, a link, a pipe, a device)
        Temporary, // the temporary cannot be made
        Source,    // the file being copied could not be read (copyFrom())
        Write,     // a write to the temporary failed (a full disk, an I/O error)
        Flush,     // the flush of the temporary to disk, or its close, failed
        Rename,    // the complete temporary could not take the target's place
        FolderFlush // the flush of the folder after the rename failed: the new file is in
                    // place, but may not outlive a crash of the machine
    };

    // Replaces the file at `path`.
    explicit FileReplacement(const std::string &path);
    // Replaces the entry `name` of the open folder `folder` (which stays the caller's).
    FileReplacement(int folder, const std::string &name);
    // A temporary that was not renamed is removed.
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // Before open(): the temporary's name in the target's folder. A name that ends in
    // "XXXXXX" is a pattern whose last six characters are drawn at random for a name that
    // is free; any other name is the caller's own, and whatever stands there is removed
    // first. By default the target's name followed by ".tmpXXXXXX". The temporary is held
    // locked (flock) until it is renamed or removed.
    void setTemporaryName(const std::string &name);
    // Before open(): the permissions of a file made where none stood, less the umask;
    // 0666 by default. A regular file that is replaced passes its own on.
    void setNewFileMode(mode_t mode);
    // Before open(): the permissions the new file gets whatever stood at the target (a copy
    // that keeps its source's).
    void setMode(mode_t mode);
    // Before open(): replace nothing but a regular file (or nothing at all). Otherwise a
    // link, a pipe or a device standing at the target is replaced by the new file, never
    // written through; a folder is never replaced.
    void setRegularOnly(bool on);
    // Before open(): a link that leads to a regular file stands for that file, which is
    // replaced in its own folder (as a person who keeps a file elsewhere and links it in
    // expects); a link to anything else is still replaced itself.
    void setFollowLinkToFile(bool on);
    // Before commit(): the new file and its rename are not flushed to disk here, one by one;
    // the caller flushes many at once (the files of a package, with one flush of their file
    // system) and learns there whether they reached the disk. The temporary is still
    // complete, its writes and close checked, before it takes the target's place.
    void setFlushDeferred(bool on);

    // Makes the temporary; false when it cannot be made (or the target is refused).
    bool open();
    // Appends to the temporary, going on after short and interrupted writes. After a
    // failure every further call does nothing and answers false.
    bool write(const void *data, size_t size);
    // Appends what remains to be read from the open file `source` (a copy).
    bool copyFrom(int source);
    // The open temporary, for its times; -1 before open() or after a failure.
    int descriptor() const;
    // The temporary's name in the target's folder once open() made it (a reader may read
    // what was written so far under it); empty otherwise.
    std::string temporary() const { return made ? temporaryName : std::string(); }
    // Flushes and closes the temporary, renames it over the target and flushes the folder;
    // false (the old file as it was) when any step since open() failed.
    bool commit();
    // open(), write() and commit() in one.
    bool replaceWith(const void *data, size_t size);
    bool replaceWith(const std::string &contents);

    Step failedStep() const { return step; }
    // errno of the failed step.
    int error() const { return errorNumber; }
    // What failed and why, to follow the file's name in a message, such as
    // "could not be written: No space left on device". Empty when nothing failed.
    std::string failure() const;
    // Whether this replacement failed while the last try at the same target before it did
    // not: a person is told once about a file that cannot be replaced, not at every try.
    // (Of the first 1024 targets failing at the same time.)
    bool failureIsNew() const { return newFailure; }

    // The same bookkeeping for a file replaced by other means (the settings): records how
    // the latest replacement of `path` went; true when it failed and the one before it did
    // not (or there was none before in this process).
    static bool noteOutcome(const std::string &path, bool replaced);

    // The sweeps of what replacements killed before their rename left in the open folder
    // `folder`. One rule decides what goes: a regular file of this user, under a name a
    // replacement gives its temporaries, that no writer holds locked (a writer locks its
    // temporary before it takes it for its own and holds it until the rename or its
    // removal). False when one could not be removed; `failed` then names the first and
    // errno says why.
    // The temporaries of the default name: of the file `name`, or of every file when
    // `name` is empty.
    static bool removeStaleTemporaries(int folder, const std::string &name = std::string(),
                                       std::string *failed = nullptr);
    // The same in the folder at `folderPath`, for every file (nothing when it cannot be opened).
    static void removeStaleTemporariesIn(const std::string &folderPath);
    // Every entry whose name begins with `prefix`: the temporaries of a caller that names
    // its own (setTemporaryName()).
    static bool removeStaleTemporariesNamed(int folder, const std::string &prefix, std::string *failed = nullptr);
    // The same for the fixed names of a caller's own: the entry named `text` exactly
    // (NameIs), or every entry whose name ends in `text` (NameEndsIn, one per target).
    enum NamePart { NameIs, NameEndsIn };
    static bool removeStaleTemporariesNamed(int folder, NamePart part, const std::string &text,
                                            std::string *failed = nullptr);
    // Whether `entry` is `stem` followed by six drawn letters, as a pattern's name is.
    static bool isDrawnName(const std::string &entry, const std::string &stem);
    // The one rule for the names of a writer that takes no lock (another library's, or an
    // earlier version's), which no name alone proves left behind: each entry `named` names
    // that is a regular file of this user, no writer holds locked and `left` finds left
    // behind by its status (its links and times, checked again on the open file) goes.
    static bool removeStaleEntries(int folder, const std::function<bool(const std::string &)> &named,
                                   const std::function<bool(const std::string &, const struct stat &)> &left,
                                   std::string *failed = nullptr);
    // The folder form, for a maker that fills a folder made by mkdtemp() (`prefix` and six
    // drawn letters) and renames it into place, holding it locked (flock on the folder)
    // from before its first entry until then: each such folder of this user, no link, that
    // no maker holds goes, with the empty folders in it. A folder that holds anything else
    // stays, and the call is false, naming it in `failed`.
    static bool removeStaleTemporaryFolders(int folder, const std::string &prefix, std::string *failed = nullptr);

private:
    // With setFollowLinkToFile(): the link at the target, whose status is `st`, leads to a
    // regular file: that file becomes the target, its status `st`. False when its folder
    // cannot be opened.
    bool followLink(struct stat &st);
    bool fail(Step failed, int error);
    void discard();

    std::string path;          // the target, as named to the constructor (for the bookkeeping)
    std::string name;          // the target's name in its folder
    std::string temporaryName; // the temporary's name in the folder (a pattern until open())
    UniqueFd folder;           // the target's folder
    UniqueFd file;             // the open temporary
    UniqueFd held;             // the temporary again, holding its lock until the rename
    mode_t newFileMode = 0666;
    mode_t mode = 0;           // with setMode(): the new file's permissions
    bool modeSet = false;
    bool defaultTemporary = true; // the temporary has the default name
    bool regularOnly = false;
    bool followLinkToFile = false;
    bool flushDeferred = false;
    bool made = false;         // the temporary exists under temporaryName
    Step step = NoFailure;
    int errorNumber = 0;
    bool newFailure = false;
};
