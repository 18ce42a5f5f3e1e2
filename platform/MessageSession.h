#pragma once

#include "kestroplatform_export.h"

#include <memory>
#include <string>
#include <vector>

class MessageStore;

// A session with the device's message stores: the folder "messages" in the device folder,
// where each sub-folder is a store named after it (see MessageStore). Logging on makes
// the folder when it does not exist yet, with the store "SMS" and its folders "Inbox"
// (the receive folder), "Sent Items", "Drafts" and "Deleted Items" (the wastebasket).
class KESTROPLATFORM_EXPORT MessageSession
{
public:
    struct StoreRow
    {
        std::string displayName;
        std::string entryId;
    };

    // False when the messages folder cannot be made (or is not a folder).
    bool logon();
    // False when the session is not logged on.
    bool logoff();
    bool loggedOn() const { return on; }

    // The stores, by name; false when not logged on or the folder cannot be read.
    bool storesTable(std::vector<StoreRow> &rows) const;
    // The store with that entry id, or null.
    std::unique_ptr<MessageStore> openStore(const std::string &entryId) const;

    // The messages folder of the current device folder.
    static std::string folderPath();

private:
    bool on = false; // logged on
};
