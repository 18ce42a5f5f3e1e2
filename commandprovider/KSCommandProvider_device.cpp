/*
 * Runs the device commands: the music player, radios and sound profiles, Bluetooth
 * discoverability, extracting shell icons to image files, the programs-folder menu and its caches,
 * and the running-windows list with focus and close. Each command checks its arguments with
 * CommandArguments before doing anything. The commands registered for the command thread (the
 * music player, radio, sound, Bluetooth, focusWindow and closeWindow) read args->plain and answer
 * through ScriptCallback::callPlain. The GUI-thread commands read script values through args->at.
 * focusWindow and closeWindow depend on readArguments having already turned the window entry into
 * a map that holds only its hWnd.
 */
#include "KSCommandProvider.h"

#include "BluetoothMode.h"
#include "CommandArguments.h"
#include "DevicePaths.h"
#include "DeviceWindows.h"
#include "FileSelector.h"
#include "FunctionArguments.h"
#include "IApplication.h"
#include "KSCommandProvider_p.h"
#include "MessageBoxes.h"
#include "MusicPlayer.h"
#include "PlainValue.h"
#include "PictureReader.h"
#include "ProgramsMenu.h"
#include "RunningWindows.h"
#include "ScriptCallback.h"
#include "ShellIcons.h"
#include "SoundProfile.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QSettings>

// ---------------------------------------------------------------------------------------
// The music player.

void KSCommandProvider::s2pCommand(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    if (!A::check(a, "s2pCommand", 1, 1, {A::String}))
        return;
    const QString word = a.at(0).toString();
    // "play" and "pause" both send the same toggle. Any other word does nothing and raises no
    // error.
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
    const QVariantList &a = args->plain;
    if (!A::check(a, "s2pStatus", 2, 2, {A::Object, A::Function}))
        return;
    const MusicPlayer::Status status = MusicPlayer::status();
    // The callback gets three arguments: whether music is playing, then the title, then the album.
    ScriptCallback::callPlain(a.at(0), a.at(1), {status.playing, status.title, status.album});
}

// ---------------------------------------------------------------------------------------
// Radios and sound profiles.

void KSCommandProvider::getRadioStatus(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    if (!A::check(a, "getRadioStatus", 3, 3, {A::String, A::Object, A::Function}))
        return;
    const bool on = radioSupport.status(RadioSupport::slotOf(a.at(0).toString()));
    ScriptCallback::callPlain(a.at(1), a.at(2), {on});
}

void KSCommandProvider::setRadioStatus(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    if (!A::check(a, "setRadioStatus", 2, 2, {A::String, A::Boolean}))
        return;
    radioSupport.setState(RadioSupport::slotOf(a.at(0).toString()), a.at(1).toBool());
}

void KSCommandProvider::getSoundProfile(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    if (!A::check(a, "getSoundProfile", 2, 2, {A::QObject, A::Function}))
        return;
    SoundProfile::SoundInfo sound;
    // A negative result from SoundProfile::get ends the command, and the script's callback is
    // never called.
    if (SoundProfile::get(SoundProfile::AllEvents, sound) < 0)
        return;
    // Vibrate maps to "vibrate", None to "off", and every other type to "on".
    const QString profile = sound.type == SoundProfile::Vibrate ? QStringLiteral("vibrate")
        : sound.type == SoundProfile::None                      ? QStringLiteral("off")
                                                                : QStringLiteral("on");
    ScriptCallback::callPlain(a.at(0), a.at(1), {profile});
}

void KSCommandProvider::setSoundProfile(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    if (!A::check(a, "setSoundProfile", 1, 1, {A::String}))
        return;
    const QString profile = a.at(0).toString();
    SoundProfile::SoundInfo sound;
    // Any text other than "vibrate" or "off" selects On; for example "loud" turns the sound on.
    sound.type = profile == QLatin1String("vibrate") ? SoundProfile::Vibrate
        : profile == QLatin1String("off")            ? SoundProfile::None
                                                     : SoundProfile::On;
    SoundProfile::set(SoundProfile::AllEvents, sound, 1);
}

void KSCommandProvider::setBluetoothDiscoverable(FunctionArguments *)
{
    // Takes no arguments; anything passed is ignored.
    BluetoothMode::set(BluetoothMode::Discoverable);
}

// ---------------------------------------------------------------------------------------
// Shell icons.

void KSCommandProvider::extractIcon(FunctionArguments *args)
{
    using A = CommandArguments;
    // Seven arguments are refused explicitly, because the range check allows 6 to 8. Six arguments
    // mean no size, and eight bring both width and height, so seven would give a width without a
    // height.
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
    // Only eight arguments give a size. Otherwise width and height stay 0 for saveShellIcon.
    const bool sized = count == 8;
    const int width = sized ? args->at(6).toInt32() : 0;
    const int height = sized ? args->at(7).toInt32() : 0;

    // The custom picture is offered only when argument 4 is true and the user answers yes. A
    // cancelled selection, an unreadable picture or a failed save all fall through to extracting
    // the shell icon.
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
        // Without a size the picture is read at its own size. A sized call with an empty size, for
        // example a width of 0, reads nothing and so falls through.
        const QImage image = (!sized || !size.isEmpty()) ? PictureReader::readFile(picked, size) : QImage();
        if (!image.isNull()) {
            if (savePixmap(QPixmap::fromImage(image), A::localPath(target), -1)) {
                ScriptCallback::call(thisObj, callback, {QStringLiteral("true")});
                return;
            }
        }
    }
    // The comparison is case-sensitive, so "x.MSCR" goes on to extraction.
    if (source.endsWith(QLatin1String(".mscr"))) {
        ScriptCallback::call(thisObj, callback, {QStringLiteral("mscr")});
        return;
    }
    const bool saved = saveShellIcon(source, target, args->at(5).toBool(), width, height, 90);
    // Success answers "true". A failure answers "exe" or "lnk" according to the source's ending,
    // and a failure with any other ending still answers "true".
    QString result = QStringLiteral("true");
    if (!saved && source.endsWith(QLatin1String(".exe")))
        result = QStringLiteral("exe");
    else if (!saved && source.endsWith(QLatin1String(".lnk")))
        result = QStringLiteral("lnk");
    ScriptCallback::call(thisObj, callback, {result});
}

// ---------------------------------------------------------------------------------------
// The programs folder.

// The folder of the three programs-folder commands: a string argument (relative to the
// application directory unless it starts with "\\" or "/"), else the Programs folder.
// False, after the "Error" box for a count other than 0 or 1, when there is none.
static bool programsFolderArgument(FunctionArguments *args, const char *command, QString &folder)
{
    using A = CommandArguments;
    // No type is demanded, so a single argument that is not a string falls back to the Programs
    // folder instead of being refused.
    if (!A::check(args, command, 0, 1, {}))
        return false;
    if (args && args->count() == 1 && args->at(0).isString())
        folder = A::appRelative(args->at(0).toString());
    else
        folder = QString::fromStdString(DevicePaths::specialFolder(DevicePaths::Programs));
    // A folder that comes out empty fails without a message box.
    return !folder.isEmpty();
}

void KSCommandProvider::openProgramsFolder(FunctionArguments *args)
{
    QString folder;
    if (!programsFolderArgument(args, "openProgramsFolder", folder))
        return;
    QSettings settings;
    // The flags are read again at each opening, with the same defaults as configChanged, so the
    // menu reflects the current settings even if configChanged has not run.
    ProgramsMenu::useCache = settings.value(QStringLiteral("main/useProgramsCache"), true).toBool();
    ProgramsMenu::useIconsCache = settings.value(QStringLiteral("main/useProgramsIconCache"), false).toBool();
    QString chosen;
    {
        // The menu lives only in this block, so it is destroyed before the chosen program is
        // launched.
        ProgramsMenu menu(nullptr);
        menu.show(folder);
        chosen = menu.selectedPath;
    }
    // An empty choice means the menu was closed without picking anything.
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

// The handle of a window entry; false when the entry has no "hWnd". The entry came as
// the map of its "hWnd" (see readArguments).
static bool entryWindow(FunctionArguments *args, const char *command, HWND &hwnd)
{
    using A = CommandArguments;
    // Only the plain form is read, because focusWindow and closeWindow may run on the command
    // thread.
    if (!A::check(args->plain, command, 1, 1, {A::Object}))
        return false;
    // A value that is not a map converts to an empty map, so it has no "hWnd" and is refused.
    const QVariant handle = args->plain.at(0).toMap().value(QStringLiteral("hWnd"));
    if (!handle.isValid())
        return false;
    hwnd = handle.toInt();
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
    // The arguments are the filter text, the image mode, the callback's this object, the callback,
    // and optionally the array of the previous list. The mode may be of any type for the check and
    // is tested on the next lines.
    if (!A::check(args, "runningProcesses", 4, 5, {A::String, A::Any, A::Object, A::Function}))
        return;
    const QScriptValue modeText = args->at(1);
    if (!modeText.isString() && !modeText.isNull()) {
        A::showInvalid("runningProcesses");
        return;
    }
    // The previous list's images are released before a new list takes more. A fifth argument that
    // is not an array is ignored.
    if (args->count() == 5 && args->at(4).isArray())
        runningWindows.releaseImages(application, args->at(4));
    RunningWindows::ImageMode mode = RunningWindows::Snapshots;
    // Null or "none" gives no images and "icons" gives icons. Any other text, for example
    // "thumbs", keeps snapshots.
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
    // Exactly one argument, which must be the array of a list to release.
    if (A::check(args, "clearRunningProcessesResources", 1, 1, {A::Array}))
        runningWindows.releaseImages(application, args->at(0));
}
