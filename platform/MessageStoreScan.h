#pragma once

#include "MessageStore.h"
#include "kestroplatform_export.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// The folders and message files of a message store as they stood at one moment, for the
// store's notifier, and what changed between two such moments. A store is read folder by
// folder, so a message another process renames from one folder into another while the
// store is read may be seen in both folders or in neither: a reading is taken again until
// two in a row agree, so that the move is seen whole and reported as one.
class KESTROPLATFORM_EXPORT MessageStoreScan
{
public:
    // One message file as a reading saw it.
    struct Entry
    {
        std::uint64_t number = 0;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
        timespec ctime{};

        bool sameInode(const Entry &o) const { return dev == o.dev && ino == o.ino; }
        bool sameFile(const Entry &o) const;
    };
    // A message file by its folder and file name, which together name one message.
    using Place = std::pair<std::string, std::string>;
    struct Snapshot
    {
        bool exists = false;
        std::set<std::string> folders;
        std::map<Place, Entry> messages;

        // The same folders and the same files, unchanged.
        bool sameAs(const Snapshot &o) const;
    };

    // The readings one scan takes at the most: a store that changes under every one of
    // them is taken as the last one saw it (the next change brings the next scan).
    static const int MaxReadings = 8;

    explicit MessageStoreScan(std::string storePath);
    virtual ~MessageStoreScan() = default;

    // The store as it stands: read until two readings in a row agree, at most
    // MaxReadings times.
    Snapshot take();

    // The notifications for what changed from `before` to `after`: messages first
    // (created, moved, modified, deleted), then the folders made and removed; a store that
    // is gone is a critical error, one that (re)appeared is the new starting point.
    static std::vector<MessageStore::Notification> differences(const std::string &storeName,
                                                               const std::string &storePath, const Snapshot &before,
                                                               const Snapshot &after);

protected:
    // Called in a reading after each folder was read, before the next one is; does
    // nothing here (a test changes the store there).
    virtual void folderRead(const std::string &folder);

private:
    // One reading of the store, folder by folder.
    Snapshot read();

    std::string path; // the store's folder
};
