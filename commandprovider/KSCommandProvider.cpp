#include "KSCommandProvider.h"

#include "CommandArguments.h"
#include "ContactSelector.h"
#include "DateTimePicture.h"
#include "DevicePaths.h"
#include "DeviceWindows.h"
#include "FileSelector.h"
#include "FunctionArguments.h"
#include "IApplication.h"
#include "KSMainProvider.h"
#include "KSImage.h"
#include "KSMessageBox.h"
#include "ListEditor.h"
#include "MessageBoxes.h"
#include "MusicPlayer.h"
#include "NetworkThread.h"
#include "PictureReader.h"
#include "PimDate.h"
#include "PimItems.h"
#include "PimStore.h"
#include "ProgramsMenu.h"
#include "RegistryKey.h"
#include "RegistryMonitor.h"
#include "RegistrySubscription.h"
#include "RunningWindows.h"
#include "ScriptCallback.h"
#include "ShellIcons.h"
#include "ShellExecute.h"
#include "BluetoothMode.h"
#include "SoundProfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QStringList>
#include <QVariantList>

#include <cmath>
#include <functional>
#include <limits>

Q_LOGGING_CATEGORY(lcCommands, "kestrox.commandprovider.commands", QtWarningMsg)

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
    InitPOOM();
    networkThread = new NetworkThread(NetworkThread::Delivery(), this);
    networkThread->start();
}

void KSCommandProvider::EndInitialize() {}

void KSCommandProvider::Unload()
{
    ProgramsMenu::purgeCaches(QString());
    radioSupport.unload();
    DeInitPOOM();

    // Monitors still subscribed go with the provider: their changes must not reach it
    // once it is unloaded. Deleting a monitor waits for its running notification.
    QList<RegistrySubscription *> left;
    {
        QMutexLocker lock(&subscriptionsLock);
        left = subscriptions.values();
        subscriptions.clear();
    }
    for (RegistrySubscription *subscription : qAsConst(left)) {
        disconnect(subscription->monitor, nullptr, this, nullptr);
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

void KSCommandProvider::configChanged()
{
    QSettings settings;
    ProgramsMenu::useCache = settings.value(QStringLiteral("main/useProgramsCache"), true).toBool();
    if (ProgramsMenu::useCache)
        ProgramsMenu::buildCaches(QString::fromStdString(DevicePaths::specialFolder(DevicePaths::Programs)));
    else
        ProgramsMenu::purgeCaches(QString());
    ProgramsMenu::useIconsCache = settings.value(QStringLiteral("main/useProgramsIconCache"), false).toBool();
    if (!ProgramsMenu::useIconsCache)
        ProgramsMenu::purgeIconsCache();
}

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
    const bool written = value.isNumber() ? key.writeDWord(name, static_cast<DWORD>(value.toInt32()))
                                          : key.writeString(name, value.toString().toStdString());
    // The command answers nothing; a value that could not be stored is said in the log.
    if (!written)
        qCWarning(lcCommands).noquote() << "writeReg: cannot store the registry value" << text;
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
    const bool decimal = count == 8 && args->at(7).isBool();
    // Every number the dialog is given (the value, the bounds and the integer form's step)
    // must be one it can hold: a finite one, and in the integer form one whose whole part
    // is an int; a larger one would reach the dialog cut to 32 bits (1e20 as 1661992960).
    const int given = decimal || count != 7 ? 6 : 7;
    for (int i = 3; i < qMin(count, given); ++i) {
        if (!args->at(i).isNumber())
            continue;
        const double number = args->at(i).toNumber();
        const bool held = std::isfinite(number)
            && (decimal
                || (std::trunc(number) >= std::numeric_limits<int>::min()
                    && std::trunc(number) <= std::numeric_limits<int>::max()));
        if (!held) {
            A::showInvalid("numInput");
            return;
        }
    }
    const QScriptValue thisObj = args->at(0);
    const QScriptValue callback = args->at(1);
    const QString label = args->at(2).toString();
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

// The most entries listInput shows: a list is one row per entry, made before the window
// shows, and a script's array may claim any length up to 2^32 - 1 with hardly an element.
static const int MaxListEntries = 10000;

// Runs the list editor over the application's window; calls back (true, value, index)
// when a row was picked, (false, null, -1) when cancelled. With `store`, the edited list
// is first written back; an entry added to it may not hold `separator`, which joins the
// entries where the list is stored.
static void runListEditor(const QScriptValue &thisObj, const QScriptValue &callback, const QStringList &items,
                          int selection, bool editable, bool valuesOnOdd,
                          const std::function<void(const QStringList &)> &store, const QString &separator = QString())
{
    IApplication *app = IApplication::instance();
    QVariantList result;
    {
        ListEditor editor(app ? app->parentWidget() : nullptr);
        editor.separator = separator;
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
        const quint32 length = array.property(QStringLiteral("length")).toUInt32();
        if (length > quint32(MaxListEntries)) {
            A::showInvalid("listInput");
            return;
        }
        QStringList items;
        for (quint32 i = 0; i < length; ++i)
            items << array.property(i).toString();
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
    if (items.size() > MaxListEntries) {
        A::showInvalid("listInput");
        return;
    }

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
                           : nullptr,
                  editable ? separator : QString());
}

// ---------------------------------------------------------------------------------------
// The music player.

void KSCommandProvider::s2pCommand(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "s2pCommand", 1, 1, {A::String}))
        return;
    const QString word = args->at(0).toString();
    if (word == QLatin1String("play") || word == QLatin1String("pause"))
        MusicPlayer::send(MusicPlayer::PlayPause);
    else if (word == QLatin1String("next"))
        MusicPlayer::send(MusicPlayer::Next);
    else if (word == QLatin1String("prev"))
        MusicPlayer::send(MusicPlayer::Previous);
}

void KSCommandProvider::s2pStatus(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "s2pStatus", 2, 2, {A::Object, A::Function}))
        return;
    const MusicPlayer::Status status = MusicPlayer::status();
    ScriptCallback::call(args->at(0), args->at(1), {status.playing, status.title, status.album});
}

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

void KSCommandProvider::extractIcon(FunctionArguments *args)
{
    using A = CommandArguments;
    const int count = args ? args->count() : 0;
    if (count == 7
        || !A::check(args, "extractIcon", 6, 8, {A::Object, A::Function, A::String, A::String, A::Boolean, A::Boolean})) {
        if (count == 7)
            A::showInvalid("extractIcon");
        return;
    }
    const QScriptValue thisObj = args->at(0);
    const QScriptValue callback = args->at(1);
    const QString source = A::appRelative(args->at(2).toString());
    const QString target = A::appRelative(args->at(3).toString());
    const bool sized = count == 8;
    const int width = sized ? args->at(6).toInt32() : 0;
    const int height = sized ? args->at(7).toInt32() : 0;

    if (args->at(4).toBool()
        && MessageBoxes::show(std::string(),
                              QCoreApplication::translate("KSCommandProvider", "Do you want to select a custom Image?")
                                  .toStdString(),
                              MessageBoxes::Question)
            == IDYES) {
        QString picked;
        {
            FileSelector selector(nullptr);
            selector.show(application->appPath(), true, QStringLiteral("*.jpg;*.png;*.bmp"), false, false, QString());
            picked = selector.selectedPath;
        }
        // The picture is read once, from a regular file only (a FIFO would hold the GUI
        // thread), and decoded at the size asked for; one whose pixels would not fit the
        // picture bounds is not decoded (a small file can state gigabytes of pixels).
        const QSize size = sized ? QSize(width, height) : QSize();
        const QImage image = (!sized || !size.isEmpty()) ? PictureReader::readFile(picked, size) : QImage();
        if (!image.isNull()) {
            if (savePixmap(QPixmap::fromImage(image), A::localPath(target), -1)) {
                ScriptCallback::call(thisObj, callback, {QStringLiteral("true")});
                return;
            }
        }
    }
    if (source.endsWith(QLatin1String(".mscr"))) {
        ScriptCallback::call(thisObj, callback, {QStringLiteral("mscr")});
        return;
    }
    const bool saved = saveShellIcon(source, target, args->at(5).toBool(), width, height, 90);
    QString result = QStringLiteral("true");
    if (!saved && source.endsWith(QLatin1String(".exe")))
        result = QStringLiteral("exe");
    else if (!saved && source.endsWith(QLatin1String(".lnk")))
        result = QStringLiteral("lnk");
    ScriptCallback::call(thisObj, callback, {result});
}

namespace {

const char *const PoomWindowClass = "KSCMDPROV_MSGWND";
const char *const NoPoomText = QT_TRANSLATE_NOOP("KSCommandProvider", "Could not access Pocket Outlook.");

// The folders scripts subscribe to, by their exact names.
struct PoomFolder
{
    const char *name;
    const char *event;
    int folder;
};
const PoomFolder poomFolders[] = {{"Contacts", "POOMContactsChanged", PimStore::Contacts},
                                  {"Tasks", "POOMTasksChanged", PimStore::Tasks},
                                  {"Appointments", "POOMAppointmentsChanged", PimStore::Calendar}};

// False, after the "Error" box, when there is no logon or the arguments do not fit.
bool poomReady(const PimStore *store, FunctionArguments *args, const char *command, int minCount, int maxCount,
               std::initializer_list<CommandArguments::Kind> kinds)
{
    if (!store) {
        CommandArguments::showError(command, NoPoomText);
        return false;
    }
    if (!CommandArguments::matches(args, minCount, maxCount, kinds)) {
        CommandArguments::showInvalid(command);
        return false;
    }
    return true;
}

// A date number in a date picture ("MM/dd/yyyy") or a time picture ("HH:mm") of the
// phone's formatting; empty for an item without that date. Each part that would not fit
// the platform's 100 characters is left empty.
QString formatDate(bool has, double date, const QString &datePicture, const QString &timePicture = QString())
{
    if (!has)
        return QString();
    const PimDate::Parts p = PimDate::toParts(date);
    const QDateTime when(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
    const auto part = [&when](const QString &picture) {
        const QString text = DateTimePicture::format(when, picture);
        return text.size() >= 100 ? QString() : text;
    };
    if (timePicture.isNull())
        return part(datePicture);
    return part(datePicture) + QLatin1Char(' ') + part(timePicture);
}

} // namespace

// The pixmap at exactly width by height.
static QPixmap scaledPicture(const QPixmap &pixmap, int width, int height)
{
    if (pixmap.isNull() || (pixmap.width() == width && pixmap.height() == height))
        return pixmap;
    if (width <= 0 || height <= 0)
        return QPixmap();
    return pixmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The contact's picture decoded at width by height within the picture bounds (the aspect
// ratio is not kept) and flattened onto white, in the decoded image's own pixels; a null
// pixmap when it cannot be decoded, is too large or the size is empty.
static QPixmap contactPicture(const QByteArray &bytes, int width, int height)
{
    if (width <= 0 || height <= 0)
        return QPixmap();
    QImage picture = PictureReader::read(bytes, QSize(width, height));
    if (picture.isNull())
        return QPixmap();
    if (picture.hasAlphaChannel()) {
        picture = std::move(picture).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(picture.rect(), Qt::white);
    }
    // The resolution a saved picture states is a new image's, not what scaling made of
    // the decoded one's.
    const QImage fresh(1, 1, QImage::Format_RGB32);
    picture.setDotsPerMeterX(fresh.dotsPerMeterX());
    picture.setDotsPerMeterY(fresh.dotsPerMeterY());
    return QPixmap::fromImage(std::move(picture).convertToFormat(QImage::Format_RGB32));
}

// Shows the picture on the image object as the shared image `name`. When the name is
// already shared, the core keeps the picture it has and this one is dropped.
static void showSharedPicture(IApplication *app, KSImage *image, const QString &name, QPixmap *pixmap)
{
    // The core's calls take the name by reference and may rewrite it: each gets a copy.
    QString key = name;
    app->CreateImageResource(pixmap, key);
    key = name;
    QPixmap *held = app->GetImageResource(key);
    key = name;
    app->RemoveResource(key);
    if (held != pixmap)
        delete pixmap;
    image->setImage(name);
    key = name;
    app->RemoveResource(key);
}

void KSCommandProvider::contactImage(FunctionArguments *args)
{
    using A = CommandArguments;
    const std::shared_ptr<PimStore> store = pimStore();
    if (!poomReady(store.get(), args, "contactImage", 6, 8,
                   {A::Number, A::Number, A::Number, A::Any, A::Object, A::Function}))
        return;
    const QScriptValue target = args->at(3);
    if (args->count() == 7 || !(target.isString() || target.isQObject())) {
        A::showInvalid("contactImage");
        return;
    }
    const int oid = args->at(0).toInt32();
    const int width = args->at(1).toInt32();
    const int height = args->at(2).toInt32();
    const bool askCustom = args->count() == 8 && args->at(6).toBool();
    const QString customPath = args->count() == 8 ? args->at(7).toString() : QString();
    const QScriptValue thisObj = args->at(4);
    const QScriptValue callback = args->at(5);
    const QString name = QStringLiteral("Contact") + QString::number(oid);

    if (askCustom
        && MessageBoxes::show(std::string(),
                              QCoreApplication::translate("KSCommandProvider", "Do you want to select a custom Image?")
                                  .toStdString(),
                              MessageBoxes::Question)
            == IDYES) {
        QString chosen;
        {
            FileSelector selector(nullptr);
            selector.show(application->appPath(), true, QStringLiteral("*.jpg;*.png;*.bmp"), false, false, QString());
            chosen = selector.selectedPath;
        }
        // Only a regular file is read (a pipe would block the engine), decoded at the size
        // it is shown at, which is held to the picture bounds.
        const QSize shownSize = PictureReader::boundedSize(QSize(width, height));
        const QImage loaded = PictureReader::readFile(chosen, shownSize);
        if (!loaded.isNull()) {
            bool shown = false;
            auto *image = target.isString() ? nullptr : qobject_cast<KSImage *>(target.toQObject());
            const QPixmap picture = scaledPicture(QPixmap::fromImage(loaded), shownSize.width(), shownSize.height());
            if (image && !picture.isNull() && picture.save(CommandArguments::localPath(customPath))) {
                showSharedPicture(application, image, name, new QPixmap(picture));
                shown = true;
            }
            ScriptCallback::call(thisObj, callback, {shown, true});
            return;
        }
    }

    // The contact's own picture, from the contacts folder.
    QByteArray bytes;
    PimItem contact;
    if (store->itemFromOid(PimStore::Contacts, oid, contact))
        bytes = QByteArray::fromStdString(contact.picture);
    bool success = false;
    auto *image = target.isString() ? nullptr : qobject_cast<KSImage *>(target.toQObject());
    if (target.isString() || image) {
        const QPixmap picture = contactPicture(bytes, width, height);
        if (!picture.isNull()) {
            if (image) {
                showSharedPicture(application, image, name, new QPixmap(picture));
                success = true;
            } else {
                success = picture.save(CommandArguments::localPath(target.toString()), nullptr, 90);
            }
        }
    }
    ScriptCallback::call(thisObj, callback, {success, false});
}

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
        disconnect(subscription->monitor, nullptr, this, nullptr);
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
            // Queued changes carry the monitor's number, not its address, which a later
            // monitor may get once this one is gone.
            const quint64 serial = monitor->serial;
            connect(
                monitor, &RegistryMonitor::changed, this,
                [this, serial](RegistryMonitor *, const QVariant &oldValue, const QVariant &newValue) {
                    registryChanged(serial, oldValue, newValue);
                },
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

void KSCommandProvider::registryChanged(quint64 serial, QVariant oldValue, QVariant newValue)
{
    QString eventName;
    QString path;
    {
        // The change may have been queued before its monitor went: it is raised only while
        // that very monitor is still subscribed.
        QMutexLocker lock(&subscriptionsLock);
        for (const RegistrySubscription *subscription : qAsConst(subscriptions)) {
            if (subscription->monitor->serial == serial) {
                eventName = subscription->eventName;
                path = subscription->monitor->path;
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

std::shared_ptr<PimStore> KSCommandProvider::pimStore() const
{
    return std::atomic_load(&poom);
}

void KSCommandProvider::InitPOOM()
{
    QMutexLocker lock(&poomLock);
    std::atomic_store(&poom, std::shared_ptr<PimStore>());
    contactsSubscribers = tasksSubscribers = appointmentsSubscribers = 0;
    const DeviceWindows::WindowProc proc = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        return poomWindowProc(hwnd, message, wParam, lParam);
    };
    DeviceWindows::registerClass(PoomWindowClass, proc);
    poomWindow = DeviceWindows::createWindow(PoomWindowClass, 0, 0, 0, 0, 0, 0, proc);
    auto store = std::make_unique<PimStore>();
    if (poomWindow && store->logon(poomWindow)) {
        std::atomic_store(&poom, std::shared_ptr<PimStore>(std::move(store)));
        return;
    }
    // Without the store every Pocket Outlook command says that it cannot be reached.
    if (poomWindow)
        DeviceWindows::destroyWindow(poomWindow);
    poomWindow = 0;
    DeviceWindows::unregisterClass(PoomWindowClass);
}

void KSCommandProvider::DeInitPOOM()
{
    QMutexLocker lock(&poomLock);
    // A command still reading the store keeps it until it ends; logged off, it finds no items.
    if (const std::shared_ptr<PimStore> store = std::atomic_exchange(&poom, std::shared_ptr<PimStore>()))
        store->logoff();
    if (poomWindow) {
        DeviceWindows::destroyWindow(poomWindow);
        DeviceWindows::unregisterClass(PoomWindowClass);
        poomWindow = 0;
    }
}

LRESULT KSCommandProvider::poomWindowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    int kind;
    switch (message) {
    case PimStore::WM_PIM_ITEM_CREATED:
        kind = 0;
        break;
    case PimStore::WM_PIM_ITEM_CHANGED:
        kind = 1;
        break;
    case PimStore::WM_PIM_ITEM_DELETED:
        kind = 2;
        break;
    default:
        return 0;
    }
    // Another folder number gives an empty event name, which no handler can take.
    QString event;
    for (const PoomFolder &f : poomFolders) {
        if (f.folder == static_cast<int>(lParam))
            event = QLatin1String(f.event);
    }
    application->RaiseEvent(event, {QScriptValue(kind), QScriptValue(static_cast<int>(wParam))});
    return 0;
}

void KSCommandProvider::selectContact(FunctionArguments *args)
{
    using A = CommandArguments;
    const std::shared_ptr<PimStore> store = pimStore();
    if (!poomReady(store.get(), args, "selectContact", 2, 2, {A::Object, A::Function}))
        return;
    const QScriptValue thisObj = args->at(0);
    const QScriptValue callback = args->at(1);
    // No lock is held while the picker is open: a script it lets run may use Pocket
    // Outlook too, and the command thread never waits for it.
    int oid = 0;
    {
        ContactSelector selector(nullptr);
        selector.show(store.get());
        oid = selector.selectedOid;
    }
    ScriptCallback::call(thisObj, callback, {oid});
}

void KSCommandProvider::contactInfo(FunctionArguments *args)
{
    using A = CommandArguments;
    const std::shared_ptr<PimStore> store = pimStore();
    if (!poomReady(store.get(), args, "contactInfo", 3, 3, {A::Number, A::Object, A::Function}))
        return;
    PimItem contact;
    if (!store->itemFromOid(PimStore::Contacts, args->at(0).toInt32(), contact)) {
        ScriptCallback::call(args->at(1), args->at(2), {QString()});
        return;
    }
    const auto text = [](const std::string &s) { return QVariant(QString::fromStdString(s)); };
    ScriptCallback::call(args->at(1), args->at(2),
                         {text(contact.firstName), text(contact.lastName), text(contact.mobile),
                          text(contact.home.empty() ? contact.home2 : contact.home),
                          text(contact.business.empty() ? contact.business2 : contact.business)});
}

void KSCommandProvider::poomEventSuscribe(FunctionArguments *args)
{
    poomSubscription(args, true);
}

void KSCommandProvider::poomEventUnSuscribe(FunctionArguments *args)
{
    poomSubscription(args, false);
}

void KSCommandProvider::poomSubscription(FunctionArguments *args, bool subscribe)
{
    using A = CommandArguments;
    const char *command = subscribe ? "poomEventSuscribe" : "poomEventUnSuscribe";
    const std::shared_ptr<PimStore> store = pimStore();
    const bool fits = subscribe ? poomReady(store.get(), args, command, 3, 3, {A::QObject, A::Function, A::String})
                                : poomReady(store.get(), args, command, 2, 2, {A::QObject, A::String});
    if (!fits)
        return;
    // The lock keeps the counts and the folders' modes in step with each other.
    QMutexLocker lock(&poomLock);
    // Folder names are exact; another name registers under the empty event name and
    // changes no count. Any unsubscription lowers the count, whoever subscribed.
    const QString name = args->at(subscribe ? 2 : 1).toString();
    QString event;
    for (const PoomFolder &f : poomFolders) {
        if (name != QLatin1String(f.name))
            continue;
        event = QLatin1String(f.event);
        int &count = f.folder == PimStore::Contacts ? contactsSubscribers
            : f.folder == PimStore::Tasks          ? tasksSubscribers
                                                   : appointmentsSubscribers;
        if (subscribe) {
            if (++count == 1)
                store->setFolderNotifications(f.folder, PimStore::PIMFOLDERNOTIFICATION_REMOTE);
        } else if (count >= 1) {
            if (--count == 0)
                store->setFolderNotifications(f.folder, PimStore::PIMFOLDERNOTIFICATION_OFF);
        }
    }
    lock.unlock();
    if (subscribe)
        application->registerEventHandler(args->at(0), args->at(1), event);
    else
        application->unregisterEventHandler(args->at(0), event);
}

void KSCommandProvider::getAppointments(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "getAppointments", 2, 5, {A::Object, A::Function}))
        return;
    const int count = args->count();
    const int maximum = count >= 3 && args->at(2).isNumber() ? args->at(2).toInt32() : 10;
    const QString datePicture = count >= 4 && args->at(3).isString() ? args->at(3).toString() : QStringLiteral("MM/dd/yyyy");
    const QString timePicture = count >= 5 && args->at(4).isString() ? args->at(4).toString() : QStringLiteral("HH:mm");

    const std::shared_ptr<PimStore> store = pimStore();
    if (!store) {
        A::showError("getAppointments", NoPoomText);
        return;
    }
    QVariantList entries;
    const std::string now = QString::number(PimDate::now(), 'f', 2).toStdString();
    const std::string probe = "[Start] >= <" + now + " OR ([IsRecurring] = TRUE AND [End] > <" + now + ")";
    PimItems all;
    PimItems probed;
    if (store->items(PimStore::Calendar, all) && all.restrict(probe, probed) && probed.count() > 0) {
        const int n = probed.count();
        PimItems coming;
        all.setIncludeRecurrences(true);
        if (all.restrict("[Start] >= <" + now, coming) && coming.sort("Start", false)) {
            // Single appointments end the list after the n the probe counted; once a
            // recurring one is met, its occurrences run on up to the maximum. The
            // entries of one appointment share its subject's text.
            bool recurringMet = false;
            QHash<int, QString> subjects;
            for (int i = 1; i <= maximum; ++i) {
                if (!recurringMet && i == n + 1)
                    break;
                PimItem appointment;
                if (!coming.item(i, appointment))
                    break;
                if (appointment.recurring)
                    recurringMet = true;
                auto subject = subjects.find(appointment.oid);
                if (subject == subjects.end())
                    subject = subjects.insert(appointment.oid, QString::fromStdString(appointment.subject));
                entries << QVariantMap{
                    {QStringLiteral("subject"), *subject},
                    {QStringLiteral("startDate"), formatDate(true, appointment.start, datePicture, timePicture)}};
            }
        }
    }
    ScriptCallback::call(args->at(0), args->at(1), {QVariant(entries)});
}

void KSCommandProvider::getTasks(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "getTasks", 2, 6, {A::Object, A::Function}))
        return;
    const int count = args->count();
    const QString filter = count >= 3 && args->at(2).isString() ? args->at(2).toString() : QString();
    const int mode = filter == QLatin1String("Overdued") ? 1 : filter == QLatin1String("NotDued") ? 2 : 0;
    const int maximum = count >= 4 && args->at(3).isNumber() ? args->at(3).toInt32() : 100;
    const QString datePicture = count >= 5 && args->at(4).isString() ? args->at(4).toString() : QStringLiteral("MM/dd/yyyy");
    const bool byStart = count == 6 && args->at(5).isBool() ? args->at(5).toBool() : true;

    const std::shared_ptr<PimStore> store = pimStore();
    if (!store) {
        A::showError("getTasks", NoPoomText);
        return;
    }
    QVariantList entries;
    const char *op = mode == 1 ? "<" : mode == 2 ? ">=" : "=";
    const long long today = static_cast<long long>(std::floor(PimDate::now()));
    const std::string restriction =
        std::string("[DueDate] ") + op + " <" + std::to_string(today) + ".00 AND [Complete] = FALSE";
    PimItems all;
    PimItems tasks;
    if (store->items(PimStore::Tasks, all) && all.restrict(restriction, tasks) && tasks.count() > 0
        && tasks.sort(byStart ? "StartDate" : "DueDate", !byStart)) {
        // Positions stop before the maximum: at most maximum - 1 tasks.
        for (int i = 1; i <= tasks.count() && i < maximum; ++i) {
            PimItem task;
            if (!tasks.item(i, task))
                break;
            entries << QVariantMap{{QStringLiteral("subject"), QString::fromStdString(task.subject)},
                                   {QStringLiteral("startDate"), formatDate(task.hasStart, task.start, datePicture)},
                                   {QStringLiteral("dueDate"), formatDate(task.hasDue, task.due, datePicture)}};
        }
    }
    ScriptCallback::call(args->at(0), args->at(1), {QVariant(entries)});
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
    if (!A::check(args, command, 3, 3, {A::String, A::Object, A::Function}, true) || !networkThread)
        return;
    networkThread->beginRequest(args->at(0).toString(), args->at(1), args->at(2), kind);
}

// ---------------------------------------------------------------------------------------
// The programs folder.

// The folder of the three programs-folder commands: a string argument (relative to the
// application directory unless it starts with "\\" or "/"), else the Programs folder.
// False, after the "Error" box for a count other than 0 or 1, when there is none.
static bool programsFolderArgument(FunctionArguments *args, const char *command, QString &folder)
{
    using A = CommandArguments;
    if (!A::check(args, command, 0, 1, {}))
        return false;
    if (args && args->count() == 1 && args->at(0).isString())
        folder = A::appRelative(args->at(0).toString());
    else
        folder = QString::fromStdString(DevicePaths::specialFolder(DevicePaths::Programs));
    return !folder.isEmpty();
}

void KSCommandProvider::openProgramsFolder(FunctionArguments *args)
{
    QString folder;
    if (!programsFolderArgument(args, "openProgramsFolder", folder))
        return;
    QSettings settings;
    ProgramsMenu::useCache = settings.value(QStringLiteral("main/useProgramsCache"), true).toBool();
    ProgramsMenu::useIconsCache = settings.value(QStringLiteral("main/useProgramsIconCache"), false).toBool();
    QString chosen;
    {
        ProgramsMenu menu(nullptr);
        menu.show(folder);
        chosen = menu.selectedPath;
    }
    if (!chosen.isEmpty())
        launch(chosen, QString());
}

void KSCommandProvider::cacheProgramsFolder(FunctionArguments *args)
{
    QString folder;
    if (programsFolderArgument(args, "cacheProgramsFolder", folder))
        ProgramsMenu::buildCaches(folder);
}

void KSCommandProvider::clearProgramsFolderCache(FunctionArguments *args)
{
    QString folder;
    if (programsFolderArgument(args, "clearProgramsFolderCache", folder))
        ProgramsMenu::purgeCaches(folder);
}

// ---------------------------------------------------------------------------------------
// Running windows.

// The handle of a window entry; false when the entry has no "hWnd".
static bool entryWindow(FunctionArguments *args, const char *command, HWND &hwnd)
{
    using A = CommandArguments;
    if (!A::check(args, command, 1, 1, {A::Object}))
        return false;
    const QScriptValue handle = args->at(0).property(QStringLiteral("hWnd"));
    if (!handle.isValid() || handle.isUndefined())
        return false;
    hwnd = handle.toInt32();
    return true;
}

void KSCommandProvider::focusWindow(FunctionArguments *args)
{
    HWND hwnd = 0;
    if (entryWindow(args, "focusWindow", hwnd))
        DeviceWindows::setForegroundWindow(hwnd);
}

void KSCommandProvider::runningProcesses(FunctionArguments *args)
{
    using A = CommandArguments;
    if (!A::check(args, "runningProcesses", 4, 5, {A::String, A::Any, A::Object, A::Function}))
        return;
    const QScriptValue modeText = args->at(1);
    if (!modeText.isString() && !modeText.isNull()) {
        A::showInvalid("runningProcesses");
        return;
    }
    if (args->count() == 5 && args->at(4).isArray())
        runningWindows.releaseImages(application, args->at(4));
    RunningWindows::ImageMode mode = RunningWindows::Snapshots;
    if (modeText.isNull() || modeText.toString() == QLatin1String("none"))
        mode = RunningWindows::NoImages;
    else if (modeText.toString() == QLatin1String("icons"))
        mode = RunningWindows::Icons;
    // A command of the GUI thread: the list is made as script values at once.
    const QScriptValue entries = runningWindows.list(application, args->at(0).toString(), mode);
    application->CallFunction(args->at(2), args->at(3), {entries}, true);
}

void KSCommandProvider::closeWindow(FunctionArguments *args)
{
    // Posted, not sent: this may run on the command thread, which must never wait for the
    // GUI thread that owns this process's windows.
    HWND hwnd = 0;
    if (entryWindow(args, "closeWindow", hwnd))
        DeviceWindows::postMessage(hwnd, WM_CLOSE, 0, 0);
}

void KSCommandProvider::clearRunningProcessesResources(FunctionArguments *args)
{
    using A = CommandArguments;
    if (A::check(args, "clearRunningProcessesResources", 1, 1, {A::Array}))
        runningWindows.releaseImages(application, args->at(0));
}
