/*
 * Reads a store's folder tree into snapshots and turns two snapshots into notifications. take()
 * repeats read() until two readings agree under Snapshot::sameAs, which compares the folder names
 * and, for each message place, Entry::sameFile. differences() is static and needs no scanner: it
 * only compares the two snapshots it is given. folderRead() is the one hook a reading calls
 * between folders.
 */
#include "MessageStoreScan.h"

#include "MessageFolders_p.h"

#include <sys/stat.h>

using namespace MessageFolders;

bool MessageStoreScan::Entry::sameFile(const Entry &o) const
{
    // A change of inode, size or either timestamp makes it a different file, so a rewrite that
    // keeps the size still shows up through mtime or ctime.
    return sameInode(o) && size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec
        && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

bool MessageStoreScan::Snapshot::sameAs(const Snapshot &o) const
{
    // Both maps are ordered by place, so comparing them pair by pair in order is enough; a
    // different count of messages makes std::equal false.
    return exists == o.exists && folders == o.folders
        && std::equal(messages.begin(), messages.end(), o.messages.begin(), o.messages.end(),
                      [](const auto &a, const auto &b) { return a.first == b.first && a.second.sameFile(b.second); });
}

MessageStoreScan::MessageStoreScan(std::string storePath) : path(std::move(storePath))
{
}

void MessageStoreScan::folderRead(const std::string &)
{
}

MessageStoreScan::Snapshot MessageStoreScan::take()
{
    Snapshot last = read();
    // Starts at 1 because the first reading is already taken, so at most MaxReadings (8) readings
    // happen in all. Trace: readings 1 and 2 differ, 2 and 3 agree, so the loop stops and returns
    // reading 2.
    for (int reading = 1; reading < MaxReadings; ++reading) {
        Snapshot next = read();
        if (next.sameAs(last))
            break;
        last = std::move(next);
    }
    return last;
}

MessageStoreScan::Snapshot MessageStoreScan::read()
{
    Snapshot s;
    std::vector<std::string> folders;
    // A store folder that is missing or cannot be listed yields exists false, which differences()
    // reports as the store being gone.
    if (!isDirectory(path) || !listFolder(path, folders))
        return s;
    s.exists = true;
    for (const std::string &folder : folders) {
        const std::string folderPath = path + "/" + folder;
        std::vector<std::string> files;
        // A folder entry that is not a listable directory is left out of folders entirely, so to
        // differences() it looks removed.
        if (!isDirectory(folderPath) || !listFolder(folderPath, files))
            continue;
        s.folders.insert(folder);
        for (const std::string &file : files) {
            Entry e;
            struct stat st{};
            // Names that messageNumber rejects, and anything that stat does not show as a regular
            // file, are skipped and never appear as messages.
            if (!messageNumber(file, e.number) || ::stat((folderPath + "/" + file).c_str(), &st) != 0
                || !S_ISREG(st.st_mode))
                continue;
            e.dev = st.st_dev;
            e.ino = st.st_ino;
            e.size = st.st_size;
            e.mtime = st.st_mtim;
            e.ctime = st.st_ctim;
            s.messages[Place(folder, file)] = e;
        }
        folderRead(folder);
    }
    return s;
}

std::vector<MessageStore::Notification> MessageStoreScan::differences(const std::string &storeName,
                                                                     const std::string &storePath,
                                                                     const Snapshot &before, const Snapshot &after)
{
    using N = MessageStore::Notification;
    std::vector<N> out;
    if (!before.exists)
        return out; // the store (re)appeared: the new state is the starting point
    if (!after.exists) {
        N n;
        n.eventType = MessageStore::fnevCriticalError;
        n.objectType = MessageStore::MAPI_STORE;
        n.entryId = "S:" + storeName;
        n.errorText = "The message store folder " + storePath + " is gone.";
        out.push_back(n);
        return out;
    }
    // A message file that left its place and one that appeared elsewhere in the same scan
    // are one message moved: the same file (a rename), or else the same number.
    std::set<Place> gone;
    for (const auto &m : before.messages) {
        if (!after.messages.count(m.first))
            gone.insert(m.first);
    }
    // Takes the first place of gone, in set order, that matches e and removes it, so no two
    // appeared messages can claim the same departed file; erasing is harmless here because the
    // loop returns at once.
    const auto takeGone = [&](const Entry &e, bool byInode, Place &from) {
        for (const Place &p : gone) {
            const Entry &old = before.messages.at(p);
            if (byInode ? old.sameInode(e) : old.number == e.number) {
                from = p;
                gone.erase(p);
                return true;
            }
        }
        return false;
    };
    std::vector<std::pair<Place, N>> appeared;
    for (const auto &m : after.messages) {
        const auto old = before.messages.find(m.first);
        // A file at its old place with the same inode, size and times produces nothing. One at its
        // old place that differs in any of these is Modified, and only Created entries are ever
        // paired as moves.
        if (old != before.messages.end() && old->second.sameFile(m.second))
            continue;
        N n;
        n.objectType = MessageStore::MAPI_MESSAGE;
        n.entryId = idOf(m.first.first, m.first.second);
        n.parentId = MessageStore::folderId(m.first.first);
        n.eventType = old == before.messages.end() ? MessageStore::fnevObjectCreated : MessageStore::fnevObjectModified;
        appeared.emplace_back(m.first, n);
    }
    // The inode pass runs over all appeared messages before the number pass, so a true rename
    // keeps its own source. Example: gone Inbox/1 (inode 7) and Outbox/1 (inode 9), both number 1,
    // and a new Sent/1 with inode 9: the inode pass pairs it with Outbox, and Inbox/1 is deleted.
    // Matching by number first would have taken Inbox, which comes first in set order.
    for (bool byInode : {true, false}) {
        for (auto &a : appeared) {
            Place from;
            if (a.second.eventType == MessageStore::fnevObjectCreated
                && takeGone(after.messages.at(a.first), byInode, from)) {
                a.second.eventType = MessageStore::fnevObjectMoved;
                a.second.oldParentId = MessageStore::folderId(from.first);
            }
        }
    }
    for (const auto &a : appeared)
        out.push_back(a.second);
    // Places no move claimed are deletions, listed after every created, modified and moved
    // message.
    for (const Place &p : gone) {
        N n;
        n.eventType = MessageStore::fnevObjectDeleted;
        n.objectType = MessageStore::MAPI_MESSAGE;
        n.entryId = idOf(p.first, p.second);
        n.parentId = MessageStore::folderId(p.first);
        out.push_back(n);
    }
    // The folders of `in` that `notIn` lacks, as notifications of `eventType`.
    const auto folderChanges = [&](const Snapshot &in, const Snapshot &notIn, DWORD eventType) {
        for (const std::string &f : in.folders) {
            if (notIn.folders.count(f))
                continue;
            N n;
            n.eventType = eventType;
            n.objectType = MessageStore::MAPI_FOLDER;
            n.entryId = MessageStore::folderId(f);
            n.parentId = "S:" + storeName;
            out.push_back(n);
        }
    };
    // Folder changes come last; the messages of a removed folder were already reported above as
    // deleted or moved.
    folderChanges(after, before, MessageStore::fnevObjectCreated);
    folderChanges(before, after, MessageStore::fnevObjectDeleted);
    return out;
}
