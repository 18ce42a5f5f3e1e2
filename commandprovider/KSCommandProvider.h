#pragma once

#include "IArgumentReader.h"
#include "IProvider.h"
#include "RadioSupport.h"
#include "RunningWindows.h"
#include "kscommandprovider_export.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QScriptValue>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

class IApplication;
class FunctionArguments;
class NetworkThread;
class PocketOutlook;
class RegistryMonitor;
class RegistrySubscription;
class SettingsStore;
class QDir;

// The command provider plug-in, seen by scripts as the object "KSCmd": files, launching,
// the registry, settings, input dialogs and pickers, radios and sound profiles, running
// windows, the programs folder, the music player, HTTP requests and Pocket Outlook. One
// instance, made by the plug-in entry; commands reach it by their number through invoke().
// Every command checks its arguments first and hands its results to a script callback
// without waiting for the GUI thread (see CommandArguments and ScriptCallback). The
// commands that may run on the command thread read their arguments' plain form only.
class KSCOMMANDPROVIDER_EXPORT KSCommandProvider : public QObject, public IProvider, public IArgumentReader
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "JRV.IProvider/1.0" FILE "KSCommandProvider.json")
    Q_INTERFACES(IProvider IArgumentReader)

public:
    KSCommandProvider();
    ~KSCommandProvider() override;

    // The one provider object; null before it is made.
    static KSCommandProvider *instance() { return _instance; }

    // "KSCmd".
    QString name() override;
    // Keeps the application and registers the 40 commands.
    void InitializeScript(IApplication *app) override;
    // Loads the translator "language/kscmdprovider_<locale>" of the application directory
    // and finds the main provider; then starts radio support, the Pocket Outlook
    // connection and the network thread, in that order.
    void BeginInitialize() override;
    void EndInitialize() override;
    // Purges the programs-menu caches, unloads radio support, closes the Pocket Outlook
    // connection and stops the network thread, in that order; each step only when its
    // part was started.
    void Unload() override;
    // Runs the command of that number; the core passes registered numbers only.
    void invoke(int index, FunctionArguments *args) override;
    // No command returns a value: always an invalid value.
    QScriptValue invokeRet(int index, FunctionArguments *args) override;
    // On the GUI thread, before a command that may run on the command thread: the texts of
    // setConfig's object keys and values and of getConfig's object section, and the
    // "hWnd" of the window entry of focusWindow and closeWindow (as a map holding it).
    void readArguments(int index, FunctionArguments *args) override;

    // Starts a program or opens a document through the shell, without waiting. A path
    // holding ".exe", naming an executable file or a program found on PATH is a program
    // and gets the arguments (each double quote tripled); a document gets none. The
    // working folder is the path's folder.
    static void launch(QString path, QString arguments);
    // Removes the folder with everything in it that is listed (hidden entries stay, and
    // so does their folder). A symbolic link is removed as a link, never followed.
    static void deleteRecursive(QDir &dir);

    // The commands, in the order of their numbers; the Pocket Outlook commands are
    // PocketOutlook's.
    void getFiles(FunctionArguments *args);
    void getDirs(FunctionArguments *args);
    void launch(FunctionArguments *args);
    void readReg(FunctionArguments *args);
    void writeReg(FunctionArguments *args);
    void setConfig(FunctionArguments *args);
    void getConfig(FunctionArguments *args);
    void deleteConfig(FunctionArguments *args);
    void browseFiles(FunctionArguments *args);
    void textInput(FunctionArguments *args);
    void numInput(FunctionArguments *args);
    void listInput(FunctionArguments *args);
    void deleteFile(FunctionArguments *args);
    void deleteDir(FunctionArguments *args);
    void s2pCommand(FunctionArguments *args);
    void s2pStatus(FunctionArguments *args);
    void getRadioStatus(FunctionArguments *args);
    void setRadioStatus(FunctionArguments *args);
    void extractIcon(FunctionArguments *args);
    void regEventUnSuscribe(FunctionArguments *args);
    void regEventSuscribe(FunctionArguments *args);
    void getUrl(FunctionArguments *args);
    void getRSSFeed(FunctionArguments *args);
    void getWeather(FunctionArguments *args);
    void getSoundProfile(FunctionArguments *args);
    void setSoundProfile(FunctionArguments *args);
    void openProgramsFolder(FunctionArguments *args);
    void cacheProgramsFolder(FunctionArguments *args);
    void setBluetoothDiscoverable(FunctionArguments *args);
    void focusWindow(FunctionArguments *args);
    void runningProcesses(FunctionArguments *args);
    void closeWindow(FunctionArguments *args);
    void clearRunningProcessesResources(FunctionArguments *args);
    // Not registered: the programs menu's cache is purged through it.
    void clearProgramsFolderCache(FunctionArguments *args);

public slots:
    // The application settings changed in the widget selector.
    void configChanged();
    // The watched registry value of the monitor numbered `serial` changed: raises the
    // path's script event with the path, the old and the new value. A change of a monitor
    // that is no longer subscribed is dropped.
    void registryChanged(quint64 serial, QVariant oldValue, QVariant newValue);

protected:
    // The Pocket Outlook commands, with their logon and lock.
    const std::unique_ptr<PocketOutlook> pocketOutlook;

private:
    using Command = void (KSCommandProvider::*)(FunctionArguments *);
    using PimCommand = void (PocketOutlook::*)(FunctionArguments *);
    // A command of the table: the provider's own, or else a Pocket Outlook command.
    struct Entry
    {
        Command own;
        PimCommand pim = nullptr;
    };

    // Registers every command with the core and fills the invoke table.
    void initialize_functions();
    // getUrl, getRSSFeed and getWeather: hands a fitting call to the network thread.
    void networkRequest(FunctionArguments *args, const char *command, int kind);

    QVector<Entry> invokeTable;                            // command at each number
    IApplication *application = nullptr;                   // the core, kept by InitializeScript
    RadioSupport radioSupport;                             // the radios, loaded by BeginInitialize
    RunningWindows runningWindows;                         // image references of the running-windows lists
    QHash<QString, RegistrySubscription *> subscriptions;  // watched registry paths
    QMutex subscriptionsLock;                              // guards subscriptions
    SettingsStore *settingsStore = nullptr;                // of "VIRiv", found by BeginInitialize
    NetworkThread *networkThread = nullptr;                // made by BeginInitialize

    static KSCommandProvider *_instance; // the one provider
};
