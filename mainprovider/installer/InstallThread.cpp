#include "InstallThread.h"

#include "Installer.h"
#include "InstallerMessageBox.h"
#include "WidgetPackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
        return QCoreApplication::translate("KSMainProvider", "It was moved aside as %1.").arg(taken.fileName());
    }
    return QCoreApplication::translate("KSMainProvider", "It could not be moved aside: it is tried again at the next start.");
}

void InstallThread::run()
{
    const QDir folder(installerAppPath() + QStringLiteral("install"));
    QHash<QString, ProviderRecord> providers = readInstalledProviders();
    const QHash<QString, InstalledWidgetRecord> widgets = readInstalledWidgets();

    // The folder's own order: by name, ignoring case. Only ".zip" packages install.
    const QFileInfoList entries = folder.entryInfoList();
    for (const QFileInfo &entry : entries) {
        if (stopRequested)
            break;
        if (!entry.fileName().endsWith(QLatin1String(".zip")))
            continue;
        emit onprogress(0);
        if (installWidgetPackage(entry.absoluteFilePath(), &providers, &widgets, this)) {
            QFile::remove(entry.absoluteFilePath());
            emit onprogress(100);
            // Installed, with a step after the commit left for the next start: said too.
            if (!installerLastError().isEmpty())
                installerMessageBox(QStringLiteral("Install Error"), installerLastError(), MessageBoxes::Information);
        } else if (!installerLastError().isEmpty()) {
            // A failure with nothing to say is the person's own No to the upgrade
            // question: no error. The package stays, so the question comes back next time;
            // one that is no ZIP archive at all would fail at every start, and is moved
            // aside, said once.
            QString text = installerLastError();
            if (installerLastErrorIsNoZip())
                text += QLatin1Char(' ') + setAside(entry.absoluteFilePath());
            installerMessageBox(QStringLiteral("Install Error"), text, MessageBoxes::Information);
        }
        // The window may have closed meanwhile (the application quits): then no further
        // package starts.
        if (!installerWaitForGui())
            break;
    }
}
