#include "KSCommandProvider.h"

#include "CommandArguments.h"
#include "DevicePaths.h"
#include "FileSelector.h"
#include "FunctionArguments.h"
#include "IApplication.h"
#include "KSMainProvider.h"
#include "KSMessageBox.h"
#include "ListEditor.h"
#include "NetworkThread.h"
#include "RegistryKey.h"
#include "RegistryMonitor.h"
#include "RegistrySubscription.h"
#include "ScriptCallback.h"
#include "ShellExecute.h"
#include "BluetoothMode.h"
#include "SoundProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QStringList>
#include <QVariantList>

#include <functional>

KSCommandProvider *KSCommandProvider::_instance = nullptr;

KSCommandProvider::KSCommandProvider() : QObject(nullptr)
{
    _instance = this;
}

KSCommandProvider::~KSCommandProvider()
{
    if (_instance == this)
        _instance = nullptr;
}

QString KSCommandProvider::name()
{
    return QStringLiteral("KSCmd");
}

void KSCommandProvider::InitializeScript(IApplication *app)
{
    application = app;
    initialize_functions();
}

void KSCommandProvider::initialize_functions()
{
    struct Row
    {
        const char *name;
        bool gui; // runs on the GUI thread; otherwise queued for the command thread
        Command command;
    };
    // A command's number is its place here; scripts reach the commands by these numbers,
    // so the order never changes.
    static const Row table[] = {
        {"getFiles", false, &KSCommandProvider::getFiles},
        {"getDirs", false, &KSCommandProvider::getDirs},
        {"launch", false, static_cast<Command>(&KSCommandProvider::launch)},
        {"readReg", false, &KSCommandProvider::readReg},
        {"writeReg", false, &KSCommandProvider::writeReg},
        {"setConfig", false, &KSCommandProvider::setConfig},
        {"getConfig", false, &KSCommandProvider::getConfig},
        {"deleteConfig", false, &KSCommandProvider::deleteConfig},
        {"browseFiles", true, &KSCommandProvider::browseFiles},
        {"textInput", true, &KSCommandProvider::textInput},
        {"numInput", true, &KSCommandProvider::numInput},
        {"listInput", true, &KSCommandProvider::listInput},
        {"deleteFile", false, &KSCommandProvider::deleteFile},
        {"deleteDir", false, &KSCommandProvider::deleteDir},
        {"s2pCommand", false, &KSCommandProvider::s2pCommand},
        {"s2pStatus", false, &KSCommandProvider::s2pStatus},
        {"getRadioStatus", false, &KSCommandProvider::getRadioStatus},
        {"setRadioStatus", false, &KSCommandProvider::setRadioStatus},
        {"extractIcon", true, &KSCommandProvider::extractIcon},
        {"regEventUnSuscribe", true, &KSCommandProvider::regEventUnSuscribe},
        {"regEventSuscribe", true, &KSCommandProvider::regEventSuscribe},
        {"contactImage", true, &KSCommandProvider::contactImage},
        {"selectContact", true, &KSCommandProvider::selectContact},
        {"contactInfo", false, &KSCommandProvider::contactInfo},
        {"poomEventSuscribe", true, &KSCommandProvider::poomEventSuscribe},
        {"poomEventUnSuscribe", true, &KSCommandProvider::poomEventUnSuscribe},
        {"getAppointments", false, &KSCommandProvider::getAppointments},
        {"getTasks", false, &KSCommandProvider::getTasks},
        {"getUrl", true, &KSCommandProvider::getUrl},
        {"getRSSFeed", true, &KSCommandProvider::getRSSFeed},
        {"getWeather", true, &KSCommandProvider::getWeather},
        {"getSoundProfile", false, &KSCommandProvider::getSoundProfile},
        {"setSoundProfile", false, &KSCommandProvider::setSoundProfile},
        {"openProgramsFolder", true, &KSCommandProvider::openProgramsFolder},
        {"cacheProgramsFolder", true, &KSCommandProvider::cacheProgramsFolder},
        {"setBluetoothDiscoverable", false, &KSCommandProvider::setBluetoothDiscoverable},
        {"focusWindow", false, &KSCommandProvider::focusWindow},
        {"runningProcesses", true, &KSCommandProvider::runningProcesses},
        {"closeWindow", false, &KSCommandProvider::closeWindow},
        {"clearRunningProcessesResources", true, &KSCommandProvider::clearRunningProcessesResources},
    };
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
    if (IProvider *main = application->getProvider(QStringLiteral("VIRiv"))) {
        mainProvider = static_cast<KSMainProvider *>(main);
        connect(mainProvider, &KSMainProvider::configChanged, this, &KSCommandProvider::configChanged);
    }
    radioSupport.load();
    networkThread = new NetworkThread(NetworkThread::Delivery(), this);
    networkThread->start();
}

void KSCommandProvider::EndInitialize() {}

void KSCommandProvider::Unload()
{
    radioSupport.unload();

    // Monitors still subscribed go with the provider: their changes must not reach it
    // once it is unloaded. Deleting a monitor waits for its running notification.
    QList<RegistrySubscription *> left;
    {
        QMutexLocker lock(&subscriptionsLock);
        left = subscriptions.values();
        subscriptions.clear();
    }
    for (RegistrySubscription *subscription : qAsConst(left)) {
        disconnect(subscription->monitor, &RegistryMonitor::changed, this, &KSCommandProvider::registryChanged);
        delete subscription->monitor;
        delete subscription;
    }
    if (networkThread)
        networkThread->shutdown();
}

void KSCommandProvider::invoke(int index, FunctionArguments *args)
{
    if (index < 0 || index >= invokeTable.size())
        return;
    (this->*invokeTable.at(index))(args);
}

QScriptValue KSCommandProvider::invokeRet(int, FunctionArguments *)
{
    return QScriptValue();
}

void KSCommandProvider::configChanged() {}

// ---------------------------------------------------------------------------------------
// Files, launching and the registry.

void KSCommandProvider::launch(QString path, QString arguments)
{
    // Programs here have no ".exe": an executable file or a name found on PATH counts too.
    const bool program = path.contains(QLatin1String(".exe"))
        || ShellExecute::isProgram(DevicePaths::localPath(path.toStdString()));
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const int lastSeparator = path.lastIndexOf(QLatin1Char('\\'));
    const QByteArray file = path.toUtf8();
    const QByteArray directory = lastSeparator > 0 ? path.left(lastSeparator).toUtf8() : QByteArray();
    QByteArray parameters;
    if (program && !arguments.isEmpty())
        parameters = arguments.replace(QLatin1String("\""), QLatin1String("\"\"\"")).toUtf8();

    SHELLEXECUTEINFO info;
    info.lpFile = file.constData();
    info.lpParameters = parameters.isEmpty() ? nullptr : parameters.constData();
    info.lpDirectory = directory.isEmpty() ? nullptr : directory.constData();
    info.nShow = SW_SHOW;
    ShellExecute::execute(info);
}

void KSCommandProvider::deleteRecursive(QDir &dir)
{
    const QFileInfo self(dir.absolutePath());
    if (self.isSymLink()) {
        QFile::remove(self.absoluteFilePath());
        return;
    }
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            QDir sub(entry.absoluteFilePath());
            deleteRecursive(sub);
        } else {
            QFile::remove(entry.absoluteFilePath());
        }
    }
    QDir parent(self.absolutePath());
    parent.rmdir(self.fileName());
}

// The absolute paths of a folder's entries of `kinds` (hidden and system ones left out)
// that match `filters` (all with none), sorted by name.
static QVariantList folderEntries(const QString &folder, const QStringList &filters, QDir::Filters kinds)
{
    const QDir dir(CommandArguments::localPath(folder));
    QVariantList paths;
    const QStringList names = dir.entryList(filters, kinds, QDir::Name);
    for (const QString &name : names)
        paths << dir.absoluteFilePath(name);
    return paths;
}

void KSCommandProvider::getFiles(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "getFiles", 4, 4, {A::String, A::String, A::Any, A::Function}))
        return;
    const QString folder = args->at(0).toString();
    if (folder.isEmpty())
        return;
    const QStringList filters = args->at(1).toString().split(QLatin1Char(';'));
    ScriptCallback::call(args->at(2), args->at(3), {QVariant(folderEntries(folder, filters, QDir::Files))});
}

void KSCommandProvider::getDirs(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "getDirs", 3, 3, {A::String, A::Any, A::Function}))
        return;
    const QString folder = args->at(0).toString();
    if (folder.isEmpty())
        return;
    const QVariantList dirs = folderEntries(folder, QStringList(), QDir::Dirs | QDir::NoDotAndDotDot);
    ScriptCallback::call(args->at(1), args->at(2), {QVariant(dirs)});
}

void KSCommandProvider::launch(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "launch", 1, A::Unbounded, {A::String}))
        return;
    if (args->count() == 1) {
        launch(args->at(0).toString(), QString());
        return;
    }
    if (!A::check(args, "launch", 2, A::Unbounded, {A::String, A::String}))
        return;
    launch(args->at(0).toString(), args->at(1).toString());
}

// Opens the key of a registry path as scripts write it: root name, "\", key path, "\",
// value name (with a single "\" the key is the root itself; with none the whole text is
// both root and value name). False for an unknown root or a missing key: none is created.
static bool openRegistryPath(const QString &text, RegistryKey &key, std::string &valueName)
{
    const int first = text.indexOf(QLatin1Char('\\'));
    const QString root = first < 0 ? text : text.left(first);
    const QString rest = first < 0 ? text : text.mid(first + 1);
    const int last = rest.lastIndexOf(QLatin1Char('\\'));
    valueName = (last < 0 ? rest : rest.mid(last + 1)).toStdString();
    const QString keyPath = last < 0 ? QString() : rest.left(last);
    Registry::Root r;
    return RegistryKey::rootFromName(root.toStdString(), r) && key.open(r, keyPath.toStdString());
}

void KSCommandProvider::readReg(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "readReg", 3, 3, {A::String, A::Any, A::Function}))
        return;
    const QString text = args->at(0).toString();
    if (text.isEmpty())
        return;
    RegistryKey key;
    std::string name;
    if (!openRegistryPath(text, key, name)) {
        ScriptCallback::call(args->at(1), args->at(2), {QVariant()});
        return;
    }
    DWORD kind = 0;
    DWORD size = 0;
    if (!key.query(name, kind, size))
        return;
    QVariant result;
    if (kind == RegistryKey::KindString) {
        std::string data;
        if (size > 0 && !key.readString(name, data))
            return;
        result = QString::fromStdString(data);
    } else if (kind == RegistryKey::KindDWord) {
        DWORD number = 0;
        if (!key.readDWord(name, number))
            return;
        result = static_cast<qint32>(number);
    } else {
        return;
    }
    ScriptCallback::call(args->at(1), args->at(2), {result});
}

void KSCommandProvider::writeReg(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "writeReg", 2, 2, {A::String}))
        return;
    const QScriptValue value = args->at(1);
    if (!value.isString() && !value.isNumber()) {
        A::showInvalid("writeReg");
        return;
    }
    const QString text = args->at(0).toString();
    if (text.isEmpty())
        return;
    RegistryKey key;
    std::string name;
    if (!openRegistryPath(text, key, name))
        return;
    if (value.isNumber())
        key.writeDWord(name, static_cast<DWORD>(value.toInt32()));
    else
        key.writeString(name, value.toString().toStdString());
}

// The path of a deleteFile or deleteDir command, or empty after the "Error" box when it
// is not inside the application directory: as written ("." and ".." resolved) and where
// it really lies (links of the folders above it followed). The entry itself is not
// followed: a link is removed as a link.
static QString pathInsideAppDir(const QString &text)
{
    IApplication *app = IApplication::instance();
    const QString appDir = QDir::cleanPath(app ? app->appPath() : QString());
    const QString path = QDir::cleanPath(CommandArguments::localPath(text));
    const QFileInfo info(path);
    const QString realAppDir = QFileInfo(appDir).canonicalFilePath();
    const QString realFolder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const bool inside = path.startsWith(appDir + QLatin1Char('/'))
        && (realFolder.isEmpty() || realAppDir.isEmpty()
            || (realFolder + QLatin1Char('/') + info.fileName()).startsWith(realAppDir + QLatin1Char('/')));
    if (!inside) {
        KSMessageBox::information(
            nullptr, QCoreApplication::translate("KSCommandProvider", "Error"),
            QCoreApplication::translate("KSCommandProvider", "Cannot delete a path outside the application directory."));
        return QString();
    }
    return path;
}

void KSCommandProvider::deleteFile(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "deleteFile", 1, 1, {A::String}))
        return;
    const QString path = pathInsideAppDir(args->at(0).toString());
    if (!path.isEmpty() && !QFileInfo(path).isDir())
        QFile::remove(path);
}

void KSCommandProvider::deleteDir(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "deleteDir", 1, 2, {A::String}))
        return;
    const QString path = pathInsideAppDir(args->at(0).toString());
    if (path.isEmpty())
        return;
    QDir dir(path);
    const bool recursive = args->count() == 2 && args->at(1).isBool() && args->at(1).toBool();
    if (recursive) {
        deleteRecursive(dir);
        return;
    }
    const QFileInfo self(dir.absolutePath());
    QDir(self.absolutePath()).rmdir(self.fileName());
}

// ---------------------------------------------------------------------------------------
// Settings and input dialogs.

void KSCommandProvider::setConfig(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::matches(args, 3, A::Unbounded, {A::String}) || args->count() % 2 == 0) {
        A::showInvalid("setConfig");
        return;
    }
    if (!mainProvider)
        return;
    const QString section = args->at(0).toString();
    for (int i = 1; i + 1 < args->count(); i += 2) {
        const QScriptValue value = args->at(i + 1);
        QVariant stored;
        if (value.isNumber())
            stored = value.toNumber();
        else if (value.isBool())
            stored = value.toBool();
        else
            stored = value.toString();
        mainProvider->setConfig(section, args->at(i).toString(), stored);
    }
}

void KSCommandProvider::getConfig(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "getConfig", 4, A::Unbounded, {A::Any, A::Object, A::Function}))
        return;
    if (!mainProvider)
        return;
    const QString section = args->at(0).toString();
    QVariantList values;
    for (int i = 3; i < args->count(); ++i) {
        const QScriptValue key = args->at(i);
        const QVariant value = key.isString() ? mainProvider->getConfig(section, key.toString(), QVariant()) : QVariant();
        switch (static_cast<int>(value.userType())) {
        case QMetaType::UnknownType:
            values << ScriptCallback::null();
            break;
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
            values << value;
            break;
        default:
            values << value.toDouble();
        }
    }
    ScriptCallback::call(args->at(1), args->at(2), {QVariant(values)});
}

void KSCommandProvider::deleteConfig(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "deleteConfig", 1, 2, {A::String, A::String}))
        return;
    if (!mainProvider)
        return;
    mainProvider->deleteConfig(args->at(0).toString(), args->count() == 2 ? args->at(1).toString() : QString());
}

void KSCommandProvider::browseFiles(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "browseFiles", 2, 6, {}))
        return;
    const int count = args->count();
    const QString start = count >= 3 && args->at(2).isString() ? A::appRelative(args->at(2).toString())
                                                                : application->appPath();
    const QString filters = count >= 4 && args->at(3).isString() ? args->at(3).toString() : QString();
    const bool selectFolder = count == 6 && args->at(5).isBool() && args->at(5).toBool();
    const bool showFolders = count >= 5 && args->at(4).isBool() ? args->at(4).toBool() || selectFolder : true;
    const QScriptValue thisObj = args->at(0);
    const QScriptValue callback = args->at(1);

    QString path;
    {
        FileSelector selector(nullptr);
        selector.show(start, showFolders, filters, selectFolder, false, QString());
        path = selector.selectedPath;
    }
    ScriptCallback::call(thisObj, callback, {path.isEmpty() ? ScriptCallback::null() : QVariant(path)});
}

void KSCommandProvider::textInput(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "textInput", 4, 4, {A::String, A::String, A::Object, A::Function}))
        return;
    const QScriptValue thisObj = args->at(2);
    const QScriptValue callback = args->at(3);
    application->showHideSIP(true);
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, QString(), args->at(0).toString(), QLineEdit::Normal,
                                               args->at(1).toString(), &ok);
    application->showHideSIP(false);
    ScriptCallback::call(thisObj, callback, {ok, text});
}

void KSCommandProvider::numInput(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "numInput", 4, 8, {A::Object, A::Function, A::String, A::Number}))
        return;
    const int count = args->count();
    const QScriptValue thisObj = args->at(0);
    const QScriptValue callback = args->at(1);
    const QString label = args->at(2).toString();
    const bool decimal = count == 8 && args->at(7).isBool();
    bool ok = false;
    QVariant value;
    application->showHideSIP(true);
    if (decimal) {
        double minimum = -2147483647.0;
        double maximum = 2147483647.0;
        int decimals = 2;
        if (args->at(4).isNumber())
            minimum = args->at(4).toNumber();
        if (args->at(5).isNumber())
            maximum = args->at(5).toNumber();
        if (args->at(6).isNumber())
            decimals = args->at(6).toInt32();
        value = QInputDialog::getDouble(nullptr, QString(), label, args->at(3).toNumber(), minimum, maximum, decimals,
                                        &ok);
    } else {
        int minimum = -2147483647;
        int maximum = 2147483647;
        int step = 1;
        if (count >= 5 && args->at(4).isNumber())
            minimum = args->at(4).toInt32();
        if (count >= 6 && args->at(5).isNumber())
            maximum = args->at(5).toInt32();
        if (count == 7 && args->at(6).isNumber())
            step = args->at(6).toInt32();
        value = QInputDialog::getInt(nullptr, QString(), label, args->at(3).toInt32(), minimum, maximum, step, &ok);
    }
    application->showHideSIP(false);
    ScriptCallback::call(thisObj, callback, {ok, value});
}

// Runs the list editor over the application's window; calls back (true, value, index)
// when a row was picked, (false, null, -1) when cancelled. With `store`, the edited list
// is first written back, joined by `separator`.
static void runListEditor(const QScriptValue &thisObj, const QScriptValue &callback, const QStringList &items,
                          int selection, bool editable, bool valuesOnOdd,
                          const std::function<void(const QStringList &)> &store)
{
    IApplication *app = IApplication::instance();
    QVariantList result;
    {
        ListEditor editor(app ? app->parentWidget() : nullptr);
        if (editor.show(items, selection, editable, valuesOnOdd)) {
            if (store)
                store(editor.items);
            result = {true, editor.selectedValue, editor.selectedIndex};
        } else {
            result = {false, ScriptCallback::null(), -1};
        }
    }
    ScriptCallback::call(thisObj, callback, result);
}

void KSCommandProvider::listInput(FunctionArguments *args)
{
    using A = CommandArguments;
    const int count = args ? args->count() : 0;
    const QScriptValue thisObj = args ? args->at(0) : QScriptValue();
    const QScriptValue callback = args ? args->at(1) : QScriptValue();

    // The list form: the items come with the call.
    if (count >= 5 && count <= 6 && args->at(4).isArray()) {
        if (!A::check(args, "listInput", 5, 6, {A::Object, A::Function, A::String, A::Number, A::Array}))
            return;
        const bool valuesOnOdd = count == 6 && args->at(5).isBool() && args->at(5).toBool();
        const QScriptValue array = args->at(4);
        QStringList items;
        const int length = array.property(QStringLiteral("length")).toInt32();
        for (int i = 0; i < length; ++i)
            items << array.property(quint32(i)).toString();
        runListEditor(thisObj, callback, items, args->at(3).toInt32(), false, valuesOnOdd, nullptr);
        return;
    }

    // The stored form: the items are a setting, one text joined by a separator.
    if (!A::check(args, "listInput", 6, 10, {A::Object, A::Function, A::String, A::Any, A::String, A::String}))
        return;
    QString separator = QStringLiteral(";");
    const bool valuesOnOdd = count >= 8 && args->at(7).isBool() && args->at(7).toBool();
    const bool editable = count == 10 && args->at(9).isBool() && args->at(9).toBool();
    if (editable && valuesOnOdd) {
        A::showError("listInput", QT_TRANSLATE_NOOP("KSCommandProvider", "Cannot edit with valueOnOdd set to true."));
        return;
    }
    const bool byIndex = count < 9 || args->at(8).toBool() || args->at(8).isNull();
    if (byIndex && !args->at(3).isNumber()) {
        A::showError("listInput", QT_TRANSLATE_NOOP("KSCommandProvider", "Invalid Index."));
        return;
    }
    if (count >= 7 && args->at(6).isString())
        separator = args->at(6).toString();
    if (!mainProvider)
        return;
    const QString section = args->at(4).toString();
    const QString key = args->at(5).toString();
    const QVariant stored = mainProvider->getConfig(section, key, QVariant());
    if (!stored.isValid() && !editable) {
        ScriptCallback::call(thisObj, callback, {false, ScriptCallback::null(), 0});
        return;
    }
    const QStringList items = stored.isValid() ? stored.toString().split(separator) : QStringList();

    int selection = 0;
    if (byIndex) {
        selection = args->at(3).toInt32();
    } else {
        // By value: the row showing the current value; in a list of pairs a pair is one
        // row and its value is the entry at the odd position.
        const QString current = args->at(3).toString();
        if (valuesOnOdd) {
            for (int i = 1; i < items.size(); i += 2) {
                if (items.at(i) == current) {
                    selection = i / 2;
                    break;
                }
            }
        } else {
            selection = qMax(0, items.indexOf(current));
        }
    }
    KSMainProvider *main = mainProvider;
    runListEditor(thisObj, callback, items, selection, editable, valuesOnOdd,
                  editable ? std::function<void(const QStringList &)>([main, section, key, separator](
                                 const QStringList &edited) { main->setConfig(section, key, edited.join(separator)); })
                           : nullptr);
}

// ---------------------------------------------------------------------------------------
// The music player.

void KSCommandProvider::s2pCommand(FunctionArguments *args) {}

void KSCommandProvider::s2pStatus(FunctionArguments *args) {}

// ---------------------------------------------------------------------------------------
// Radios and sound profiles.

void KSCommandProvider::getRadioStatus(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "getRadioStatus", 3, 3, {A::String, A::Object, A::Function}))
        return;
    const bool on = radioSupport.status(RadioSupport::slotOf(args->at(0).toString()));
    ScriptCallback::call(args->at(1), args->at(2), {on});
}

void KSCommandProvider::setRadioStatus(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "setRadioStatus", 2, 2, {A::String, A::Boolean}))
        return;
    radioSupport.setState(RadioSupport::slotOf(args->at(0).toString()), args->at(1).toBool());
}

void KSCommandProvider::getSoundProfile(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "getSoundProfile", 2, 2, {A::QObject, A::Function}))
        return;
    SoundProfile::SoundInfo sound;
    if (SoundProfile::get(SoundProfile::AllEvents, sound) < 0)
        return;
    const QString profile = sound.type == SoundProfile::Vibrate ? QStringLiteral("vibrate")
        : sound.type == SoundProfile::None                      ? QStringLiteral("off")
                                                                : QStringLiteral("on");
    ScriptCallback::call(args->at(0), args->at(1), {profile});
}

void KSCommandProvider::setSoundProfile(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "setSoundProfile", 1, 1, {A::String}))
        return;
    const QString profile = args->at(0).toString();
    SoundProfile::SoundInfo sound;
    sound.type = profile == QLatin1String("vibrate") ? SoundProfile::Vibrate
        : profile == QLatin1String("off")            ? SoundProfile::None
                                                     : SoundProfile::On;
    SoundProfile::set(SoundProfile::AllEvents, sound, 1);
}

void KSCommandProvider::setBluetoothDiscoverable(FunctionArguments *)
{
    BluetoothMode::set(BluetoothMode::Discoverable);
}

// ---------------------------------------------------------------------------------------
// Shell icons and contact pictures.

void KSCommandProvider::extractIcon(FunctionArguments *args) {}

void KSCommandProvider::contactImage(FunctionArguments *args) {}

// ---------------------------------------------------------------------------------------
// The registry monitor.

void KSCommandProvider::regEventUnSuscribe(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "regEventUnSuscribe", 2, 2, {A::QObject, A::String}))
        return;
    const QString path = args->at(1).toString();
    QMutexLocker lock(&subscriptionsLock);
    RegistrySubscription *subscription = subscriptions.value(path);
    if (!subscription)
        return;
    const bool last = --subscription->count == 0;
    if (last) {
        subscriptions.remove(path);
        disconnect(subscription->monitor, &RegistryMonitor::changed, this, &KSCommandProvider::registryChanged);
        delete subscription->monitor;
        subscription->monitor = nullptr;
    }
    lock.unlock();
    application->unregisterEventHandler(args->at(0), subscription->eventName);
    if (last)
        delete subscription;
}

void KSCommandProvider::regEventSuscribe(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "regEventSuscribe", 3, 3, {A::QObject, A::Function, A::String}))
        return;
    const QString path = args->at(2).toString();
    QMutexLocker lock(&subscriptionsLock);
    RegistrySubscription *subscription = subscriptions.value(path);
    if (!subscription) {
        // Made outside the lock: a failing monitor shows a box, whose event loop may run
        // another subscription.
        lock.unlock();
        auto *monitor = new RegistryMonitor(path);
        lock.relock();
        subscription = subscriptions.value(path);
        if (subscription) {
            delete monitor;
        } else {
            connect(monitor, &RegistryMonitor::changed, this, &KSCommandProvider::registryChanged,
                    Qt::QueuedConnection);
            subscription = new RegistrySubscription(monitor, RegistrySubscription::eventNameFor(path));
            monitor->subscription = subscription;
            subscriptions.insert(path, subscription);
        }
    }
    ++subscription->count;
    const QString eventName = subscription->eventName;
    lock.unlock();
    application->registerEventHandler(args->at(0), args->at(1), eventName);
}

void KSCommandProvider::registryChanged(RegistryMonitor *m, QVariant oldValue, QVariant newValue)
{
    QString eventName;
    QString path;
    {
        // The change may have been queued before its monitor went: touch it only when it
        // is still subscribed.
        QMutexLocker lock(&subscriptionsLock);
        for (const RegistrySubscription *subscription : qAsConst(subscriptions)) {
            if (subscription->monitor == m) {
                eventName = subscription->eventName;
                path = m->path;
                break;
            }
        }
    }
    if (eventName.isEmpty())
        return;
    application->RaiseEvent(eventName, {QScriptValue(path), application->newVariant(oldValue),
                                        application->newVariant(newValue)});
}

// ---------------------------------------------------------------------------------------
// Pocket Outlook.

void KSCommandProvider::selectContact(FunctionArguments *args) {}

void KSCommandProvider::contactInfo(FunctionArguments *args) {}

void KSCommandProvider::poomEventSuscribe(FunctionArguments *args) {}

void KSCommandProvider::poomEventUnSuscribe(FunctionArguments *args) {}

void KSCommandProvider::getAppointments(FunctionArguments *args) {}

void KSCommandProvider::getTasks(FunctionArguments *args) {}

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
    if (!A::check(args, command, 3, 3, {A::String, A::Object, A::Function}, true) || !networkThread)
        return;
    networkThread->beginRequest(args->at(0).toString(), args->at(1), args->at(2), kind);
}

// ---------------------------------------------------------------------------------------
// The programs folder.

void KSCommandProvider::openProgramsFolder(FunctionArguments *args) {}

void KSCommandProvider::cacheProgramsFolder(FunctionArguments *args) {}

void KSCommandProvider::clearProgramsFolderCache(FunctionArguments *args) {}

// ---------------------------------------------------------------------------------------
// Running windows.

void KSCommandProvider::focusWindow(FunctionArguments *args) {}

void KSCommandProvider::runningProcesses(FunctionArguments *args) {}

void KSCommandProvider::closeWindow(FunctionArguments *args) {}

void KSCommandProvider::clearRunningProcessesResources(FunctionArguments *args) {}
