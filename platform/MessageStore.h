#pragma once

#include "MessageFile.h"
#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One message store of the device: the folder messages/<store name>/ in the device folder
// (see MessageSession). Each sub-folder is a message folder; each message is a regular
// file "<number>.eml" (see MessageFile; at most MessageFile::MaxFileSize bytes) in its
// folder, where <number> is in hex. A message keeps its number when it moves, unless the
// folder it moves into holds a file of that name already: it then gets the number one
// above the highest of the store. Numbers written by other programs may repeat in other
// folders; hidden entries (".name") and other files are not part of the store.
//
// Entry ids are short byte strings that are looked up, never used as paths:
//   "S:<store name>"  the store,  "F:<folder name>"  a folder,
//   "M:<folder name>/<number>"  a message: the file of that name in that folder.
// An id of the older form "M:<number>" still names the message of that number in the first
// folder (by name) that holds one. Every store has the receive folder "Inbox" and the
// wastebasket "Deleted Items".
//
// Advise: a sink is told about changes of the store on the store's notifier thread,
// several changes possibly in one call. The thread watches the store's files, so changes
// made through this class and changes by other processes (a message file added, rewritten,
// removed or moved between folders; a folder added or removed) are reported alike. Another
// process should write a message under another name and rename it to "<id>.eml"; a file
// written in place may be seen half-written and then be reported as created and modified.
class KESTROPLATFORM_EXPORT MessageStore
{
public:
    // Kinds of objects in notifications.
    enum ObjectType : DWORD { MAPI_STORE = 1, MAPI_FOLDER = 3, MAPI_MESSAGE = 5 };
    // Notification kinds (event mask bits).
    enum : DWORD {
        fnevCriticalError = 0x1,
        fnevObjectCreated = 0x4,
        fnevObjectDeleted = 0x8,
        fnevObjectModified = 0x10,
        fnevObjectMoved = 0x20,
        fnevObjectCopied = 0x40
    };

    struct Notification
    {
        DWORD eventType = 0;           // one fnev* bit
        ObjectType objectType = MAPI_MESSAGE;
        std::string entryId;           // the object
        std::string parentId;          // its folder (after a move: the new one)
        std::string oldParentId;       // moved: the folder it left
        std::string errorText;         // critical error: what went wrong
    };
    using Sink = std::function<void(const std::vector<Notification> &notifications)>;

    ~MessageStore();
    MessageStore(const MessageStore &) = delete;
    MessageStore &operator=(const MessageStore &) = delete;

    const std::string &displayName() const;
    std::string entryId() const;

    // Folders: the receive folder's and the wastebasket's ids ("" when the folder is
    // missing), whether a folder id names an existing folder.
    std::string receiveFolder() const;
    std::string wastebasket() const;
    bool folderExists(const std::string &folderId) const;
    // One row of a folder's contents table.
    struct ContentsRow
    {
        std::string entryId;
        std::int64_t deliveryTime = 0;
        DWORD flags = 0; // the message flags
    };
    // The messages of a folder sorted by delivery time (newest first when `newestFirst`),
    // each read once; false when the folder does not exist.
    bool contents(const std::string &folderId, bool newestFirst, std::vector<ContentsRow> &rows) const;

    // Messages: read one (from anywhere in the store, or only from `folderId`), its folder.
    bool readMessage(const std::string &messageId, MessageFile &message) const;
    bool readMessage(const std::string &folderId, const std::string &messageId, MessageFile &message) const;
    bool parentFolder(const std::string &messageId, std::string &folderId) const;
    // Rewrites the message's X-Message-Flags header; every other byte of the file stays.
    bool setFlags(const std::string &messageId, DWORD flags);
    // Moves messages of `fromFolder` into `toFolder` (each keeps its number unless that
    // is taken there, see above), all in one step for the notifier (their notifications
    // come in one call); false when a folder or any message is missing (the messages found
    // are moved all the same), or when a folder could not be flushed to disk after a move.
    bool moveMessages(const std::string &fromFolder, const std::vector<std::string> &messageIds,
                      const std::string &toFolder);

    // Starts telling `sink` about the notifications in `eventMask`; returns the connection
    // (never 0), or 0 when the store's folder cannot be watched.
    DWORD advise(DWORD eventMask, Sink sink);
    // Ends an advise. Once it returns the sink is not running and will not run again
    // (called inside the sink itself it cannot wait for the sink to end).
    bool unadvise(DWORD connection);
    // The union of the masks advised on every open store of this name in this process.
    static DWORD advisedEvents(const std::string &displayName);

    // The store folder's path (for tests and the session).
    const std::string &path() const;

    // Entry-id helpers.
    static std::string folderId(const std::string &folderName);
    // The id of the message file "<name>.eml" of a folder.
    static std::string messageId(const std::string &folderName, const std::string &name);

private:
    friend class MessageSession;
    struct State;
    MessageStore(const std::string &name, const std::string &path);
    std::shared_ptr<State> d;
};
