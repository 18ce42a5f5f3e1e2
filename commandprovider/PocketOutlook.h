#pragma once

#include "PlatformTypes.h"

#include <QMutex>

#include <memory>

class FunctionArguments;
class IApplication;
class PimStore;

// The command provider's Pocket Outlook commands over the device's PIM store: the logon
// with its hidden notification window, the change subscriptions, the listings of
// appointments and tasks, the contact strings, the contact picker and contact pictures.
// The provider owns one, logs it on and off, and its table of commands names these.
class PocketOutlook
{
public:
    // Logs on to the PIM store with the hidden notification window "KSCMDPROV_MSGWND",
    // whose changes become the script events "POOMContactsChanged", "POOMTasksChanged"
    // and "POOMAppointmentsChanged" (kind 0 created, 1 changed, 2 deleted; the oid),
    // raised through `app`. When the store cannot be reached, the commands say so. GUI
    // thread only.
    void InitPOOM(IApplication *app);
    // Logs off and removes the notification window.
    void DeInitPOOM();

    // The commands, as scripts call them on "KSCmd".
    void contactImage(FunctionArguments *args);
    void selectContact(FunctionArguments *args);
    void contactInfo(FunctionArguments *args);
    void poomEventSuscribe(FunctionArguments *args);
    void poomEventUnSuscribe(FunctionArguments *args);
    void getAppointments(FunctionArguments *args);
    void getTasks(FunctionArguments *args);

protected:
    QMutex lock; // guards the logon and the subscriber counts

private:
    // poomEventSuscribe and poomEventUnSuscribe.
    void subscription(FunctionArguments *args, bool subscribe);
    // The notification window's procedure: raises the folder's script event.
    LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The PIM store of the logon, null without one, taken without the lock: the store may
    // be read from several threads at once, so a long read never makes another command
    // wait, and a logoff meanwhile only ends what the reader finds.
    std::shared_ptr<PimStore> pimStore() const;

    IApplication *application = nullptr; // the core, kept by InitPOOM
    std::shared_ptr<PimStore> pim;       // null without a logon; read and set with std::atomic_load/_store
    HWND window = 0;                     // "KSCMDPROV_MSGWND", made by InitPOOM
    int contactsSubscribers = 0;         // poomEventSuscribe calls per folder
    int tasksSubscribers = 0;
    int appointmentsSubscribers = 0;
};
