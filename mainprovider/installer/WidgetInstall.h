#pragma once

#include "InstallJournal.h"
#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerManifestParser.h"
#include "Installer_p.h"
#include "ProviderRecord.h"

#include <QDomDocument>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class IProgressHandler;

// One install of a widget package, with everything it needs beside its manifest: the
// journal that undoes it, the documents it edits, and what belongs to the widget already.
// Nothing but the manifest copy is written until the manifest, the upgrade question, the
// documents and the package's entries have all been checked; from then on every step is
// in the journal, the catalogue is written last, and the journal's commit makes the
// install final.
class WidgetInstall
{
public:
    WidgetInstall(const QString &packagePath, IProgressHandler *progress)
        : packagePath(packagePath), progress(progress), app(installerAppPath()), appDir(appDirAbsolute()),
          journal(appDirAbsolute()), parser(QDir(installerAppPath()))
    {
        record.setContent(QStringLiteral("<Uninstall />"));
        context.journal = &journal;
    }

    // Installs the package (installWidgetPackage); `unfinished` is what kept the journal of
    // an earlier operation that could not be finished, if anything.
    bool run(QHash<QString, ProviderRecord> *providers, const QHash<QString, InstalledWidgetRecord> *widgets,
             const QString &unfinished);

private:
    bool readManifest();
    bool fail(const QString &text, InstallerErrorKind kind = InstallerErrorKind::MayPass);
    bool stopForNextStart();
    bool rollBack();
    bool upgradeAccepted(const QHash<QString, InstalledWidgetRecord> *widgets, bool *upgrade);
    bool readDocuments();
    bool setAsideOldVersion();
    void filterUninstallValues(const QStringList &packageFiles);
    bool hasObjectFiles();
    void completeRecord();
    bool writeRecord();
    bool writeDefinitions();
    bool writeCatalogue();

    QString packagePath;
    IProgressHandler *progress;
    QString app;     // ending in "/"
    QString appDir;  // absolute, without a closing "/"
    InstallJournal journal;
    InstallContext context;      // the journal, for the provider packages inside
    InstallerManifestParser parser;
    QDomDocument record;
    QDomDocument oldRecord;      // the widget's record before this install, if any
    QDomDocument catalogue;
    QDomDocument definitions;    // read when they change
    bool editDefinitions = false;
    bool force = false;          // an upgrade that uninstalls the old version first
    QString oldConfigurator;     // the catalogue's configurator of the old version
    QSet<QString> othersFiles;   // files other widgets' records list, relative, lower-cased
    QSet<QString> othersFolders; // folders other widgets' records list, relative, lower-cased
};
