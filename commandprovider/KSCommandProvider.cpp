/*
 * Registers the provider's commands in a numbered table, runs them by number, reads some of their
 * arguments on the GUI thread, starts and stops the provider's parts, follows settings changes and
 * issues the three network requests. InitializeScript must come first: it keeps the application
 * and fills invokeTable, which invoke and readArguments index. BeginInitialize then connects to
 * the shared settings and starts radio support, Pocket Outlook and the network thread, and Unload
 * takes them down again along with the registry subscriptions. Each number maps to an Entry
 * holding either a provider member or a PocketOutlook member, and invoke calls whichever one is
 * set.
 */
#include "KSCommandProvider.h"

#include "CommandArguments.h"
#include "DevicePaths.h"
#include "FunctionArguments.h"
#include "IApplication.h"
#include "ISharedSettings.h"
#include "KSCommandProvider_p.h"
#include "NetworkThread.h"
#include "PlainValue.h"
#include "PocketOutlook.h"
#include "ProgramsMenu.h"
#include "RegistryMonitor.h"
#include "RegistrySubscription.h"
#include "SettingsStore.h"

#include <QMutexLocker>
#include <QSettings>

// With QtWarningMsg as the default level, debug and info messages of this category are off unless
// the logging rules turn them on.
Q_LOGGING_CATEGORY(lcCommands, "kestrox.commandprovider.commands", QtWarningMsg)

KSCommandProvider *KSCommandProvider::_instance = nullptr;

KSCommandProvider::KSCommandProvider() : QObject(nullptr), pocketOutlook(std::make_unique<PocketOutlook>())
{
    // The most recently made provider becomes the instance.
    _instance = this;
}

KSCommandProvider::~KSCommandProvider()
{
    // Cleared only when this object is still the instance, so destroying an older provider leaves
    // a newer one registered.
    if (_instance == this)
        _instance = nullptr;
}

QString KSCommandProvider::name()
{
    return QStringLiteral("KSCmd");
}

void KSCommandProvider::InitializeScript(IApplication *app)
{
    // Kept before registering, because initialize_functions registers each command through this
    // pointer.
    application = app;
    initialize_functions();
}

void KSCommandProvider::initialize_functions()
{
    // One command of the table. The cast on "launch" is needed because launch is overloaded, and
    // only the member taking FunctionArguments fits Command. Pocket Outlook rows leave own null
    // and set pim instead.
    struct Row
    {
        const char *name;
        bool gui; // runs on the GUI thread; otherwise queued for the command thread
        Entry command;
    };
    // A command's number is its place here; scripts reach the commands by these numbers,
    // so the order never changes.
    static const Row table[] = {
        {"getFiles", false, {&KSCommandProvider::getFiles}},
        {"getDirs", false, {&KSCommandProvider::getDirs}},
        {"launch", false, {static_cast<Command>(&KSCommandProvider::launch)}},
        {"readReg", false, {&KSCommandProvider::readReg}},
        {"writeReg", false, {&KSCommandProvider::writeReg}},
        {"setConfig", false, {&KSCommandProvider::setConfig}},
        {"getConfig", false, {&KSCommandProvider::getConfig}},
        {"deleteConfig", false, {&KSCommandProvider::deleteConfig}},
        {"browseFiles", true, {&KSCommandProvider::browseFiles}},
        {"textInput", true, {&KSCommandProvider::textInput}},
        {"numInput", true, {&KSCommandProvider::numInput}},
        {"listInput", true, {&KSCommandProvider::listInput}},
        {"deleteFile", false, {&KSCommandProvider::deleteFile}},
        {"deleteDir", false, {&KSCommandProvider::deleteDir}},
        {"s2pCommand", false, {&KSCommandProvider::s2pCommand}},
        {"s2pStatus", false, {&KSCommandProvider::s2pStatus}},
        {"getRadioStatus", false, {&KSCommandProvider::getRadioStatus}},
        {"setRadioStatus", false, {&KSCommandProvider::setRadioStatus}},
        {"extractIcon", true, {&KSCommandProvider::extractIcon}},
        {"regEventUnSuscribe", true, {&KSCommandProvider::regEventUnSuscribe}},
        {"regEventSuscribe", true, {&KSCommandProvider::regEventSuscribe}},
        {"contactImage", true, {nullptr, &PocketOutlook::contactImage}},
        {"selectContact", true, {nullptr, &PocketOutlook::selectContact}},
        {"contactInfo", false, {nullptr, &PocketOutlook::contactInfo}},
        {"poomEventSuscribe", true, {nullptr, &PocketOutlook::poomEventSuscribe}},
        {"poomEventUnSuscribe", true, {nullptr, &PocketOutlook::poomEventUnSuscribe}},
        {"getAppointments", false, {nullptr, &PocketOutlook::getAppointments}},
        {"getTasks", false, {nullptr, &PocketOutlook::getTasks}},
        {"getUrl", true, {&KSCommandProvider::getUrl}},
        {"getRSSFeed", true, {&KSCommandProvider::getRSSFeed}},
        {"getWeather", true, {&KSCommandProvider::getWeather}},
        {"getSoundProfile", false, {&KSCommandProvider::getSoundProfile}},
        {"setSoundProfile", false, {&KSCommandProvider::setSoundProfile}},
        {"openProgramsFolder", true, {&KSCommandProvider::openProgramsFolder}},
        {"cacheProgramsFolder", true, {&KSCommandProvider::cacheProgramsFolder}},
        {"setBluetoothDiscoverable", false, {&KSCommandProvider::setBluetoothDiscoverable}},
        {"focusWindow", false, {&KSCommandProvider::focusWindow}},
        {"runningProcesses", true, {&KSCommandProvider::runningProcesses}},
        {"closeWindow", false, {&KSCommandProvider::closeWindow}},
        {"clearRunningProcessesResources", true, {&KSCommandProvider::clearRunningProcessesResources}},
    };
    // Cleared before refilling, so that a second call does not append after the old entries and
    // shift the numbers. The number given to RegisterFunction is always the entry's position in
    // invokeTable, for example 0 for getFiles and 39 for clearRunningProcessesResources.
    invokeTable.clear();
    int index = 0;
    for (const Row &row : table) {
        application->RegisterFunction(this, QString::fromLatin1(row.name), row.gui, false, index++);
        invokeTable << row.command;
    }
}

void KSCommandProvider::BeginInitialize()
{
    application->loadTranslator(application->appPath() + QStringLiteral("language/kscmdprovider_"));
    // Null when that provider is missing. In that case configChanged is never connected, and the
    // settings commands return without doing anything.
    settingsStore = ISharedSettings::of(IApplication::providerObject(QStringLiteral("VIRiv")));
    if (settingsStore)
        connect(settingsStore, &SettingsStore::configChanged, this, &KSCommandProvider::configChanged);
    radioSupport.load();
    pocketOutlook->InitPOOM(application);
    // Made last and only here, so networkRequest drops calls until BeginInitialize has run and
    // Unload stops the thread only when it exists.
    networkThread = new NetworkThread(NetworkThread::Delivery(), this);
    networkThread->start();
}

void KSCommandProvider::EndInitialize() {}

void KSCommandProvider::Unload()
{
    // Purged with an empty folder, the same call configChanged makes when caching is turned off.
    ProgramsMenu::purgeCaches(QString());
    radioSupport.unload();
    pocketOutlook->DeInitPOOM();

    // Monitors still subscribed go with the provider: their changes must not reach it
    // once it is unloaded. Deleting a monitor waits for its running notification.
    QList<RegistrySubscription *> left;
    {
        // The subscriptions are moved out under the lock, and the monitors are deleted after it is
        // released. Deleting a monitor may wait for a notification that is still running.
        QMutexLocker lock(&subscriptionsLock);
        left = subscriptions.values();
        subscriptions.clear();
    }
    for (RegistrySubscription *subscription : qAsConst(left)) {
        // Disconnected before the delete, so that no further registryChanged reaches this provider
        // from a monitor that is being removed.
        disconnect(subscription->monitor, nullptr, this, nullptr);
        delete subscription->monitor;
        delete subscription;
    }
    if (networkThread)
        networkThread->shutdown();
}

void KSCommandProvider::invoke(int index, FunctionArguments *args)
{
    // A number outside the table is ignored without a word.
    if (index < 0 || index >= invokeTable.size())
        return;
    const Entry &entry = invokeTable.at(index);
    // Pocket Outlook rows have own null, so they go to the PocketOutlook object through pim.
    if (entry.own)
        (this->*entry.own)(args);
    else
        (pocketOutlook.get()->*entry.pim)(args);
}

QScriptValue KSCommandProvider::invokeRet(int, FunctionArguments *)
{
    return QScriptValue();
}

void KSCommandProvider::readArguments(int index, FunctionArguments *args)
{
    if (index < 0 || index >= invokeTable.size())
        return;
    // The command is identified by comparing member pointers. Pocket Outlook rows have own null,
    // so they match nothing here and keep their plain arguments unchanged.
    const Command command = invokeTable.at(index).own;
    QVariantList &plain = args->plain;
    // Conversions of objects may run their scripts (toString, getters): here they run on
    // the engine's thread, and a throw stops the call.
    const auto textOf = [args, &plain](int i) {
        if (PlainValue::isObject(plain.at(i)))
            plain[i] = args->at(i).toString();
    };
    // The section at 0 is skipped because setConfig demands a string there. Every key and value
    // after it is converted.
    if (command == &KSCommandProvider::setConfig) {
        for (int i = 1; i < plain.size(); ++i)
            textOf(i);
    } else if (command == &KSCommandProvider::getConfig) {
        // Only the section is converted. A key at position 3 or later that is an object stays an
        // object, and getConfig answers null for it.
        if (!plain.isEmpty())
            textOf(0);
    } else if (command == &KSCommandProvider::focusWindow || command == &KSCommandProvider::closeWindow) {
        // Only a call with one object argument is rewritten. An entry without a defined hWnd
        // becomes an empty map, and entryWindow then refuses it.
        if (plain.size() == 1 && PlainValue::isObject(plain.at(0))) {
            QVariantMap entry;
            const QScriptValue handle = args->at(0).property(QStringLiteral("hWnd"));
            if (handle.isValid() && !handle.isUndefined())
                entry.insert(QStringLiteral("hWnd"), handle.toInt32());
            plain[0] = entry;
        }
    }
}

void KSCommandProvider::configChanged()
{
    QSettings settings;
    // Caching of the programs folder defaults to on and caching of its icons to off;
    // openProgramsFolder uses the same defaults.
    ProgramsMenu::useCache = settings.value(QStringLiteral("main/useProgramsCache"), true).toBool();
    if (ProgramsMenu::useCache)
        ProgramsMenu::buildCaches(QString::fromStdString(DevicePaths::specialFolder(DevicePaths::Programs)));
    else
        ProgramsMenu::purgeCaches(QString());
    ProgramsMenu::useIconsCache = settings.value(QStringLiteral("main/useProgramsIconCache"), false).toBool();
    // Turning icon caching on builds nothing here; only turning it off purges the cache.
    if (!ProgramsMenu::useIconsCache)
        ProgramsMenu::purgeIconsCache();
}

// ---------------------------------------------------------------------------------------
// Network requests.

void KSCommandProvider::getUrl(FunctionArguments *args)
{
    networkRequest(args, "getUrl", NetworkThread::Raw);
}

void KSCommandProvider::getRSSFeed(FunctionArguments *args)
{
    networkRequest(args, "getRSSFeed", NetworkThread::RSS);
}

void KSCommandProvider::getWeather(FunctionArguments *args)
{
    networkRequest(args, "getWeather", NetworkThread::Weather);
}

void KSCommandProvider::networkRequest(FunctionArguments *args, const char *command, int kind)
{
    // The network commands ignore a call that does not fit, without a word.
    using A = CommandArguments;
    // The call must have exactly three arguments: the address text, the callback's this object and
    // the callback function.
    if (!A::check(args, command, 3, 3, {A::String, A::Object, A::Function}, true) || !networkThread)
        return;
    networkThread->beginRequest(args->at(0).toString(), args->at(1), args->at(2), kind);
}
