#include "InstallThread.h"

#include "InstallNotices.h"
#include "Installer.h"
#include "InstallerMessageBox.h"
#include "RegularFile.h"
#include "WidgetPackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

// Renames the file to "<name>.bad" (or ".bad2", ... when such a file is there already),
// which the install folder's loop passes over. What happened, as a sentence for the box.
QString InstallThread::setAside(const QString &path)
{
    for (int n = 1; n <= 100; ++n) {
        const QString aside = path + QStringLiteral(".bad") + (n > 1 ? QString::number(n) : QString());
        const QFileInfo taken(aside);
        if (taken.exists() || taken.isSymLink())
            continue;
        if (!QFile::rename(path, aside))
            break;
        // Flushed, so that a crash of the machine does not bring the package back.
        if (!RegularFile::syncFolderOf(QFile::encodeName(path).toStdString()))
            return QCoreApplication::translate("KSMainProvider",
                                               "It was moved aside as %1, but its folder could not be written to "
                                               "disk: %2.")
                .arg(taken.fileName(), QString::fromLocal8Bit(std::strerror(errno)));
        return QCoreApplication::translate("KSMainProvider", "It was moved aside as %1.").arg(taken.fileName());
    }
    return QCoreApplication::translate("KSMainProvider", "It could not be moved aside: it is tried again at the next start.");
}

// The box of a failed install: the installer's words, and the package they are about when
// they do not name it.
QString InstallThread::boxText(const QString &error, const QString &path)
{
    if (error.contains(path))
        return error;
    return error + QLatin1Char('\n') + QCoreApplication::translate("KSMainProvider", "Package: %1").arg(path);
}

void InstallThread::run()
{
    const QDir folder(installerAppPath() + QStringLiteral("install"));
    QHash<QString, ProviderRecord> providers = readInstalledProviders();
    const QHash<QString, InstalledWidgetRecord> widgets = readInstalledWidgets();
    InstallNotices notices(installerAppPath());
    bool wholeRun = true;

    // The folder's own order: by name, ignoring case. Only ".zip" packages install.
    const QFileInfoList entries = folder.entryInfoList();
    for (const QFileInfo &entry : entries) {
        if (installerStopRequested()) {
            wholeRun = false;
            break;
        }
        if (!entry.fileName().endsWith(QLatin1String(".zip")))
            continue;
        const QString path = entry.absoluteFilePath();
        // A ".zip" that is no file is no package: said once, and passed over.
        if (!entry.isFile()) {
            const QString text = entry.isDir()
                ? QCoreApplication::translate("KSMainProvider",
                                              "%1 is a folder: a folder named .zip is not a package, and it is passed "
                                              "over. A package is a ZIP file (made with zip -r).")
                : QCoreApplication::translate("KSMainProvider",
                                              "%1 is no file (a pipe, a device, or a link to nothing): it is not a "
                                              "package, and it is passed over.");
            if (notices.isNew(path, text.arg(path)))
                installerMessageBox(QStringLiteral("Install Error"), text.arg(path), MessageBoxes::Information);
            if (!installerWaitForGui()) {
                wholeRun = false;
                break;
            }
            continue;
        }
        emit onprogress(0);
        if (installWidgetPackage(path, &providers, &widgets, this)) {
            emit onprogress(100);
            QString text = installerLastError();
            // A package that stays would be found again at every start: it is said once,
            // and its record knows it as installed from then on.
            QFile package(path);
            if (!package.remove() && package.exists())
                text = (text.isEmpty() ? QString() : text + QLatin1Char('\n'))
                    + QCoreApplication::translate("KSMainProvider",
                                                  "The widget is installed, but its package %1 could not be deleted "
                                                  "(%2). It is not installed again.")
                          .arg(path, package.errorString());
            // Installed, with a step after the commit left for the next start: said too.
            if (!text.isEmpty())
                installerMessageBox(QStringLiteral("Install Error"), boxText(text, path), MessageBoxes::Information);
        } else if (installerLastErrorKind() == InstallerErrorKind::AlreadyInstalled) {
            // The package file that is installed already, left by an earlier run that could
            // not delete it (and said so): deleted now if it can be, said no more.
            QFile::remove(path);
        } else if (installerStopRequested()) {
            wholeRun = false;
            break;
        } else if (installerLastErrorKind() == InstallerErrorKind::NotNow) {
            // It installs once the directory changes (a newer version uninstalled, a file
            // moved away): it stays, and why is said once.
            const QString text = boxText(installerLastError(), path);
            if (notices.isNew(path, text))
                installerMessageBox(QStringLiteral("Install Error"), text, MessageBoxes::Information);
        } else if (!installerLastError().isEmpty()) {
            // A failure with nothing to say is the person's own No to the upgrade
            // question: no error. The package stays, so the question comes back next time,
            // as does a failure that may pass (a full disk); one that can never install
            // as it is would fail at every start, and is moved aside, said once.
            QString text = boxText(installerLastError(), path);
            if (installerLastErrorKind() == InstallerErrorKind::PackageFault)
                text += QLatin1Char('\n') + setAside(path);
            installerMessageBox(QStringLiteral("Install Error"), text, MessageBoxes::Information);
        }
        // The window may have closed meanwhile (the application quits): then no further
        // package starts.
        if (!installerWaitForGui()) {
            wholeRun = false;
            break;
        }
    }
    notices.save(wholeRun);
}
