#include "MusicPlayer.h"

#include "DevicePaths.h"
#include "DeviceWindows.h"
#include "IApplication.h"
#include "KSCommandProvider.h"
#include "MessageBoxes.h"
#include "RegistryKey.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

QMutex MusicPlayer::lock;
QString MusicPlayer::playerPath;

namespace {

const char *const PlayerKey = "Software\\B_X\\S2P";

// A critical box; off the GUI thread it is handed to the GUI thread and the caller goes
// on, since the command thread must never wait for the GUI thread.
void showCritical(const QString &title, const QString &text)
{
    const std::string caption = title.toStdString();
    const std::string message = text.toStdString();
    QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application, [caption, message] { MessageBoxes::show(caption, message, MessageBoxes::Critical); },
            Qt::QueuedConnection);
        return;
    }
    MessageBoxes::show(caption, message, MessageBoxes::Critical);
}

QString readText(const RegistryKey &key, const char *name)
{
    DWORD kind = 0;
    DWORD size = 0;
    std::string text;
    if (!key.query(name, kind, size) || !key.readString(name, text))
        return QString();
    return QString::fromStdString(text);
}

} // namespace

void MusicPlayer::send(Command command)
{
    // The lock is never held across a message box: a box runs an event loop, where a
    // timer's script may send the next command on this very thread.
    QString program;
    {
        QMutexLocker locker(&lock);
        const HWND player = DeviceWindows::findWindowByTitle("S2P");
        if (player) {
            DeviceWindows::postMessage(player, WM_COMMAND, static_cast<WPARAM>(command), 0);
            return;
        }
        if (command != PlayPause)
            return;
        program = start();
    }
    if (program.isEmpty())
        showCritical(QCoreApplication::translate("KSCommandProvider", "Error"),
                     QCoreApplication::translate("KSCommandProvider", "Cannot find S2P application."));
}

QString MusicPlayer::start()
{
    if (playerPath.isEmpty()) {
        IApplication *app = IApplication::instance();
        const QString places[] = {
            QString::fromStdString(DevicePaths::specialFolder(DevicePaths::ProgramFiles)) + QStringLiteral("/S2P/s2p.exe"),
            QString::fromStdString(DevicePaths::specialFolder(DevicePaths::Windows)) + QStringLiteral("/s2p.lnk"),
            (app ? app->appPath() : QString()) + QStringLiteral("s2p.lnk"),
        };
        for (const QString &place : places) {
            if (QFileInfo::exists(place)) {
                playerPath = place;
                break;
            }
        }
        if (playerPath.isEmpty())
            return QString();
    }
    KSCommandProvider::launch(playerPath, QString());
    return playerPath;
}

MusicPlayer::Status MusicPlayer::status()
{
    Status status;
    RegistryKey key;
    if (!key.open(Registry::HKEY_CURRENT_USER, PlayerKey))
        return status;
    status.album = readText(key, "CurrentAlbum");
    status.title = readText(key, "CurrentTitle");
    DWORD value = 1;
    status.playing = key.readDWord("Status", value) && value == 0;
    return status;
}
