#include "InstallThread.h"

#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerMessageBox.h"
#include "ProviderRecord.h"
#include "WidgetPackage.h"

#include <QDir>
#include <QFile>

void InstallThread::run()
{
    const QDir folder(installerAppPath() + QStringLiteral("install"));
    QHash<QString, ProviderRecord *> *providers = readInstalledProviders();
    QHash<QString, InstalledWidgetRecord *> *widgets = readInstalledWidgets();

    // The folder's own order: by name, ignoring case. Only ".zip" packages install.
    const QFileInfoList entries = folder.entryInfoList();
    for (const QFileInfo &entry : entries) {
        if (stopRequested)
            break;
        if (!entry.fileName().endsWith(QLatin1String(".zip")))
            continue;
        emit onprogress(0);
        if (installWidgetPackage(entry.absoluteFilePath(), providers, widgets, this)) {
            QFile::remove(entry.absoluteFilePath());
            emit onprogress(100);
            // Installed, with a step after the commit left for the next start: said too.
            if (!installerLastError().isEmpty())
                installerMessageBox(QStringLiteral("Install Error"), installerLastError(), MessageBoxes::Information);
        } else if (!installerLastError().isEmpty()) {
            // A failure with nothing to say is the person's own No to the upgrade
            // question: no error. The package stays, so the question comes back next time.
            installerMessageBox(QStringLiteral("Install Error"), installerLastError(), MessageBoxes::Information);
        }
        // The window may have closed meanwhile (the application quits): then no further
        // package starts.
        if (!installerWaitForGui())
            break;
    }

    qDeleteAll(*providers);
    delete providers;
    qDeleteAll(*widgets);
    delete widgets;
}
