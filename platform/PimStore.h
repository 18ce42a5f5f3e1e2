#pragma once

#include "PimItem.h"
#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <memory>
#include <string>

class PimItems;

// The device's store of contacts, appointments and tasks: the folder "pim" in the device
// folder with one file per item, where a person, another program or a test can add,
// change and remove them:
//   pim/contacts/<oid>.vcf   a contact, vCard 3.0 (see VCardReader)
//   pim/calendar/<oid>.ics   an appointment, a VEVENT (see ICalendarReader)
//   pim/tasks/<oid>.ics      a task, a VTODO
// The oid (object id) is the file's name, a positive decimal number without leading
// zeros; files named otherwise are not items. Another program should write an item under
// another name and rename it into place.
//
// A session logs on with a window. While a folder's notification mode is 1, every item
// file of that folder that is added, rewritten or removed is posted to that window from
// the store's notifier thread as WM_PIM_ITEM_CREATED, WM_PIM_ITEM_CHANGED or
// WM_PIM_ITEM_DELETED with wParam = the oid and lParam = the folder number. The notifier
// compares the folder's oids and file times with what it saw before, so it reports the
// files' changes whoever made them. Mode changes are recorded in the device journal as
// "pim.folderNotifications".
class KESTROPLATFORM_EXPORT PimStore
{
public:
    // Folder numbers.
    enum Folder { Calendar = 9, Contacts = 10, Tasks = 13 };
    // Notification messages.
    enum : UINT {
        WM_PIM_ITEM_CREATED = 0x8000 + 0x105,
        WM_PIM_ITEM_DELETED = 0x8000 + 0x106,
        WM_PIM_ITEM_CHANGED = 0x8000 + 0x107
    };
    // The folder property that holds the notification mode, and its values.
    enum : DWORD {
        PIMPR_FOLDERNOTIFICATIONS = 0x10010013,
        PIMFOLDERNOTIFICATION_REMOTE = 1,
        PIMFOLDERNOTIFICATION_OFF = 0
    };

    PimStore();
    ~PimStore(); // logs off
    PimStore(const PimStore &) = delete;
    PimStore &operator=(const PimStore &) = delete;

    // Makes the pim folder and its item folders when missing and starts the notifier for
    // `window`; false when the folders cannot be made. Every folder's mode starts at 0.
    bool logon(HWND window);
    // Stops the notifier; once it returns nothing more is posted. False when not logged on.
    bool logoff();
    bool loggedOn() const;

    // The items of a folder: contacts in ascending order of their display name, ignoring
    // the case of ASCII letters (a contact that cannot be read comes first), appointments
    // and tasks by oid. The contacts come without their pictures. False when not logged
    // on or for another folder number. Several threads may read the store at once.
    bool items(int folder, PimItems &out) const;
    // The item with that oid in that folder, a contact with its picture: oids of
    // different folders are apart. False when there is none or it cannot be read.
    bool itemFromOid(int folder, int oid, PimItem &out) const;

    // A folder's notification mode (PIMFOLDERNOTIFICATION_REMOTE or _OFF); false when not
    // logged on or for another folder number.
    bool setFolderNotifications(int folder, DWORD mode);
    DWORD folderNotifications(int folder) const;

    // The pim folder of the current device folder.
    static std::string folderPath();
    // The item folder of a folder number ("" for another number), and its files' suffix.
    static std::string folderPath(int folder);
    static const char *suffix(int folder);
    // The oid of an item file name ("42.vcf" with suffix ".vcf"), or 0.
    static int oidOfFile(const std::string &fileName, const char *suffix);
    // Reads one item file; its `readable` tells whether it parsed. False when the file
    // cannot be read at all (missing, no regular file, too large).
    static bool readItem(const std::string &path, int folder, int oid, PimItem &item);

    struct State;

private:
    std::shared_ptr<State> d;
};
