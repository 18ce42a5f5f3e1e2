/*
 * Script commands for files: listing a folder's files or subfolders and handing the sorted paths
 * to a callback, opening a path through the shell, and deleting files or folders. Both deletions
 * first pass the path through pathInsideAppDir, which shows an error box and yields an empty path
 * when the path lies outside the application directory; the command then does nothing. Each
 * command checks its plain arguments with CommandArguments::check and returns without a callback
 * when they don't fit.
 */
#include "KSCommandProvider.h"

#include "CommandArguments.h"
#include "DevicePaths.h"
#include "FunctionArguments.h"
#include "IApplication.h"
#include "KSCommandProvider_p.h"
#include "KSMessageBox.h"
#include "PlainValue.h"
#include "ScriptCallback.h"
#include "ShellExecute.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVariantList>

// ---------------------------------------------------------------------------------------
// Files and launching.

void KSCommandProvider::launch(QString path, QString arguments)
{
    // Programs here have no ".exe": an executable file or a name found on PATH counts too.
    const bool program = path.contains(QLatin1String(".exe"))
        || ShellExecute::isProgram(DevicePaths::localPath(path.toStdString()));
    // The shell takes backslashes. A separator at index 0, as in "\x", gives no working directory,
    // so a directory is set only for a separator further in.
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const int lastSeparator = path.lastIndexOf(QLatin1Char('\\'));
    // The byte arrays must outlive execute, since info only points into their data.
    const QByteArray file = path.toUtf8();
    const QByteArray directory = lastSeparator > 0 ? path.left(lastSeparator).toUtf8() : QByteArray();
    QByteArray parameters;
    // Arguments go only to programs, and a document is opened without them; each double quote
    // becomes three, so "a b" is passed as """a b""".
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
    // A linked folder is removed as a link, and its target is left untouched.
    const QFileInfo self(dir.absolutePath());
    if (self.isSymLink()) {
        QFile::remove(self.absoluteFilePath());
        return;
    }
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        // Links to folders are removed as entries rather than descended into, so their targets'
        // contents stay.
        if (entry.isDir() && !entry.isSymLink()) {
            QDir sub(entry.absoluteFilePath());
            deleteRecursive(sub);
        } else {
            QFile::remove(entry.absoluteFilePath());
        }
    }
    // The folder itself goes last, through its parent, once its contents are gone; rmdir fails if
    // anything is left in it.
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
    const QVariantList &a = args->plain;
    if (!A::check(a, "getFiles", 4, 4, {A::String, A::String, A::Any, A::Function}))
        return;
    const QString folder = a.at(0).toString();
    // An empty folder name ends the command without calling the callback; getDirs does the same.
    if (folder.isEmpty())
        return;
    // Several patterns are separated by ';', so "*.txt;*.log" gives two name filters.
    const QStringList filters = a.at(1).toString().split(QLatin1Char(';'));
    ScriptCallback::callPlain(a.at(2), a.at(3), {QVariant(folderEntries(folder, filters, QDir::Files))});
}

void KSCommandProvider::getDirs(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    if (!A::check(a, "getDirs", 3, 3, {A::String, A::Any, A::Function}))
        return;
    const QString folder = a.at(0).toString();
    if (folder.isEmpty())
        return;
    const QVariantList dirs = folderEntries(folder, QStringList(), QDir::Dirs | QDir::NoDotAndDotDot);
    ScriptCallback::callPlain(a.at(1), a.at(2), {QVariant(dirs)});
}

void KSCommandProvider::launch(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    if (!A::check(a, "launch", 1, A::Unbounded, {A::String}))
        return;
    // With one argument no parameters are passed; otherwise the second must be a string too, and
    // any further arguments are ignored.
    if (a.size() == 1) {
        launch(a.at(0).toString(), QString());
        return;
    }
    if (!A::check(a, "launch", 2, A::Unbounded, {A::String, A::String}))
        return;
    launch(a.at(0).toString(), a.at(1).toString());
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
    // The written path must start with the app directory plus '/', so for "/app" both "/app"
    // itself and "/apple/x" fail; the resolved check is skipped when either folder cannot be
    // resolved.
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
    const QVariantList &a = args->plain;
    if (!A::check(a, "deleteFile", 1, 1, {A::String}))
        return;
    const QString path = pathInsideAppDir(a.at(0).toString());
    // QFileInfo follows links, so a folder, or a link to one, is left in place.
    if (!path.isEmpty() && !QFileInfo(path).isDir())
        QFile::remove(path);
}

void KSCommandProvider::deleteDir(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    if (!A::check(a, "deleteDir", 1, 2, {A::String}))
        return;
    const QString path = pathInsideAppDir(a.at(0).toString());
    if (path.isEmpty())
        return;
    QDir dir(path);
    // Only a real boolean true deletes the contents; any other second argument removes the folder
    // only when it is already empty.
    const bool recursive = a.size() == 2 && PlainValue::isBool(a.at(1)) && a.at(1).toBool();
    if (recursive) {
        deleteRecursive(dir);
        return;
    }
    const QFileInfo self(dir.absolutePath());
    QDir(self.absolutePath()).rmdir(self.fileName());
}
