#include "WidgetPackage.h"
#include "WidgetPackage_p.h"

#include "CatalogueIds.h"
#include "FileReplacement.h"
#include "IWidgetConfigutator.h"
#include "InstallJournal.h"
#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerMessageBox.h"
#include "Installer_p.h"
#include "NoFollowPaths.h"
#include "PlatformTypes.h"
#include "PluginsParser.h"
#include "ProviderRecord.h"
#include "RegularFile.h"
#include "SettingsFile.h"
#include "WidgetInstall.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPluginLoader>
#include <QSettings>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

QString configuratorPath(const QString &configurator)
{
    // Written the phone's way, "\" is a separator like "/".
    const QString path = configurator.startsWith(QLatin1Char('\\')) || configurator.startsWith(QLatin1Char('/'))
        ? QString(configurator).replace(QLatin1Char('\\'), QLatin1Char('/'))
        : installerAppPath() + QStringLiteral("configurators/") + configurator;
    return PluginsParser::libraryFile(path);
}

bool isBuiltInConfigurator(const QString &configurator)
{
    return configurator.toLower() == QLatin1String("ksconfigurators.dll");
}

QString recordPathOf(const QString &uniqueId)
{
    return QStringLiteral("uninstall/") + uniqueId + QStringLiteral(".xml");
}

void removeElements(const QList<QDomElement> &elements)
{
    for (QDomElement e : elements)
        e.parentNode().removeChild(e);
}

void tellConfigurator(const QString &configurator, const QString &uniqueId, bool installed)
{
    if (configurator.isEmpty() || isBuiltInConfigurator(configurator))
        return;
    QPluginLoader loader(configuratorPath(configurator));
    if (auto *plugin = qobject_cast<IWidgetConfigutator *>(loader.instance())) {
        if (installed)
            plugin->installed(uniqueId);
        else
            plugin->uninstall(uniqueId);
    }
    if (!installed)
        loader.unload();
}

bool beginJournal(InstallJournal &journal, InstallJournal::Kind kind, const QString &uniqueId,
                  const QString &packagePath, const QString &unfinished)
{
    if (journal.begin(kind, uniqueId))
        return true;
    switch (journal.failure()) {
    case InstallJournal::NoFolder:
        setInstallerLastError(mainText("Could not write the uninstall record."));
        break;
    case InstallJournal::NoRoom:
        setInstallerLastError(kind == InstallJournal::Install
                                  ? packageText("There is not enough free space to install ") + packagePath
                                  : journalWriteError(journal));
        break;
    case InstallJournal::NotWritable:
        setInstallerLastError(journalWriteError(journal));
        break;
    case InstallJournal::Unfinished:
        setInstallerLastError(mainText("An earlier install or uninstall could not be finished: ")
                              + (unfinished.isEmpty() ? mainText("it is taken up again at the next start.") : unfinished));
        break;
    default:
        setInstallerLastError(mainText("Another install or uninstall is under way."));
        break;
    }
    return false;
}

QString journalWriteError(const InstallJournal &journal)
{
    return withCause(mainText("Could not write uninstall/install.journal."), causeOf(journal.failureError()));
}

// What the journal could not do, as the installer says it: after the commit, what is left
// for the next start; in a roll-back, what is not as it was; and where what can never be
// done was set aside.
QString journalProblemText(const InstallJournal &journal)
{
    const QString aside = journal.setAsideFolder();
    switch (journal.problemKind()) {
    case InstallJournal::SettingsFailed:
        return mainText("Could not remove the settings of ") + journal.problem();
    case InstallJournal::JournalFailed:
        return mainText("Could not write uninstall/install.journal.")
            + (journal.committed() ? QString() : QLatin1Char(' ') + mainText("The roll-back is finished at the next start."));
    case InstallJournal::RemoveFailed:
        if (!aside.isEmpty())
            return mainText("Could not delete %1%2. It was left as it is; the install's journal is in %3.")
                .arg(journal.problem(), reasonOf(journal.problemError()), aside);
        if (journal.committed())
            return mainText("Could not delete ") + journal.problem() + reasonOf(journal.problemError());
        break;
    default:
        break;
    }
    if (!aside.isEmpty())
        return mainText("Could not restore %1 as it was; what was kept of it is in %2.").arg(journal.problem(), aside);
    return mainText("Could not restore %1 as it was; it is tried again at the next start.").arg(journal.problem());
}

namespace {

// What an uninstall says of a record it cannot read, naming it and the fault's place.
QString recordFault(const QString &uniqueId, const QString &fault)
{
    return mainText("Could not open %1: %2").arg(recordPathOf(uniqueId), fault);
}

// What an uninstall's own steps after its commit left: what failed and whether it can never
// be done as things stand, and what it could not find.
struct UninstallOutcome
{
    QString error;
    bool lasting = false;
    bool untouched = false; // nothing of the uninstall was done, nor can be without its record
    QString note;
};

// The steps of an uninstall after its checks, each one done again harmlessly when an
// interrupted uninstall is finished at the next start: the catalogue entry, the settings
// block or the configurator plug-in's part, the files and folders of the record, the
// widget's settings, and the record itself last. A file another widget's record lists is
// that widget's and stays. False, with the outcome's error set, when the record stands but
// cannot be read (nothing is changed then: without it the widget's files are unknown;
// while the catalogue still lists the widget, no step of the uninstall was done, the
// catalogue's being the first), when the catalogue or the definitions cannot be written or
// a file cannot be deleted: the record stays, and with it what is left to do. Files the
// record names outside the application directory (a directory moved since an earlier
// installer wrote it) are not found, and said in the outcome's note.
bool completeUninstall(const QString &uniqueId, UninstallOutcome *outcome)
{
    QString *error = &outcome->error;
    const QString app = installerAppPath();
    const QString recordFile = app + recordPathOf(uniqueId);
    QDomDocument record;
    QString fault;
    const bool recordRead = readDocument(recordFile, &record, DocumentLimit, &fault);
    if (!recordRead && fault.isEmpty())
        return true; // its last step is done, or there never was one
    QDomDocument catalogue;
    if (!readDocument(app + Catalogue, &catalogue, CatalogueLimit)) {
        *error = recordRead ? mainText("Could not open widgets.xml.") : recordFault(uniqueId, fault);
        return false;
    }
    if (!recordRead) {
        *error = recordFault(uniqueId, fault);
        outcome->untouched = !CatalogueIds::entry(catalogue, uniqueId).isNull();
        outcome->lasting = !outcome->untouched; // it waits for the person to mend the record
        return false;
    }
    QString configurator;
    QString cause;
    // Every entry of the id goes: a duplicate left behind would become the widget's entry,
    // naming files that are gone.
    const QList<QDomElement> entries = CatalogueIds::elements(catalogue, QStringLiteral("UniqueId"), uniqueId);
    if (!entries.isEmpty()) {
        configurator = entries.first().attribute(QStringLiteral("Configurator"));
        removeElements(entries);
        if (!writeDocument(catalogue, app + CatalogueTemporary, app + Catalogue, CatalogueLimit, &cause)) {
            *error = withCause(mainText("Could not write widgets.xml."), cause);
            return false;
        }
    }
    // The widget's settings blocks go whatever the catalogue said (an uninstall finished
    // at the next start may find the catalogue entry gone already).
    QDomDocument definitions;
    if (!readDocument(app + Definitions, &definitions)) {
        if (isBuiltInConfigurator(configurator)) {
            *error = mainText("Could not open configurators/simple.xml.");
            return false;
        }
    } else {
        const QList<QDomElement> blocks = CatalogueIds::elements(definitions, QStringLiteral("UniqueID"), uniqueId);
        removeElements(blocks);
        if (!blocks.isEmpty()
            && !writeDocument(definitions, app + DefinitionsTemporary, app + Definitions, DocumentLimit, &cause)) {
            *error = withCause(mainText("Could not write configurators/simple.xml."), cause);
            return false;
        }
    }
    tellConfigurator(configurator, uniqueId, false);
    RecordRemoval removal;
    if (!removeRecordedPaths(record, filesOfOtherRecords(uniqueId), true, &removal)) {
        *error = mainText("Could not delete ") + removal.failed + reasonOf(removal.error);
        outcome->lasting = isLastingError(removal.error);
        return false;
    }
    if (!removal.outside.isEmpty()) {
        // A record of an earlier installer in a directory moved since: what it names
        // elsewhere is not the widget's to delete, and the person is told it stays.
        qCWarning(lcInstaller) << "The record of" << uniqueId << "names" << removal.outside.size()
                               << "files outside the application directory, first" << removal.outside.first();
        outcome->note = mainText("The uninstall record of %1 names %2 files that are not in the application directory "
                                 "(it was moved since they were installed); they were left where they are, the first %3.")
                            .arg(uniqueId)
                            .arg(removal.outside.size())
                            .arg(removal.outside.first());
    }
    QSettings settings;
    settings.remove(uniqueId);
    if (!SettingsFile::write(settings)) {
        *error = mainText("Could not remove the settings of ") + uniqueId;
        return false;
    }
    if (::unlink(QFile::encodeName(recordFile).constData()) != 0 && errno != ENOENT) {
        outcome->lasting = isLastingError(errno);
        *error = mainText("Could not delete ") + recordPathOf(uniqueId) + reasonOf(errno);
        return false;
    }
    return true;
}

// After a committed uninstall's step failed: its journal stays for the next start, or is
// set aside when the step can never be done as things stand. What failed, as said.
QString finishUninstallLater(InstallJournal &journal, const UninstallOutcome &outcome)
{
    // Nothing was done: the uninstall is dropped, and the widget stays as it was.
    if (outcome.untouched) {
        const QString uniqueId = journal.uniqueId();
        journal.discard();
        return outcome.error + QLatin1Char('\n') + mainText("Nothing of %1 was uninstalled.").arg(uniqueId);
    }
    if (outcome.lasting && journal.setAside())
        return outcome.error + QLatin1Char('\n')
            + mainText("The uninstall of %1 cannot be finished now; its journal waits in %2, and each start tries "
                       "to finish it until it can.")
                  .arg(journal.uniqueId(), journal.setAsideFolder());
    journal.keepForNextStart();
    return outcome.error;
}

// Finds an install or uninstall cut short and undoes or finishes it; empty when all is
// done, else what could not be done (the journal then stays for the next start).
QString recoverJournal()
{
    if (installerAppPath().isEmpty())
        return QString();
    const QString app = installerAppPath();
    std::unique_ptr<InstallJournal> journal = InstallJournal::adopt(appDirAbsolute());
    if (!journal) {
        // Kept files whose journal is gone are nobody's: a journal of no steps drops them
        // under the journal's lock.
        const QFileInfo kept(app + QStringLiteral("uninstall/install.kept"));
        InstallJournal empty(appDirAbsolute());
        if ((kept.exists() || kept.isSymLink()) && empty.begin(InstallJournal::Install))
            empty.rollBack();
        return QString();
    }
    // The scratch goes while the journal still stands (and holds off other installs):
    // should this run be cut short too, or a deletion fail, the next one finds it still to
    // do.
    QString problem;
    for (const char *scratch : {"manifest.xml", "pvmanifest.xml"}) {
        if (!removeInstallerScratch(app + QLatin1String(scratch)) && problem.isEmpty())
            problem = mainText("Could not delete ") + QLatin1String(scratch);
    }
    if (QFileInfo(app + QStringLiteral("temp")).isDir() && !removeFolderTree(QDir(app + QStringLiteral("temp")))
        && problem.isEmpty())
        problem = mainText("Could not delete ") + QStringLiteral("temp");
    if (!problem.isEmpty()) {
        journal->keepForNextStart();
    } else if (journal->kind() == InstallJournal::Uninstall && journal->committed() && !journal->uniqueId().isEmpty()) {
        UninstallOutcome outcome;
        if (!completeUninstall(journal->uniqueId(), &outcome))
            problem = finishUninstallLater(*journal, outcome);
        else if (!journal->finish())
            problem = journalProblemText(*journal);
        if (!outcome.note.isEmpty())
            qCWarning(lcInstaller).noquote() << outcome.note;
    } else if (journal->committed() && journal->kind() == InstallJournal::Install) {
        if (!journal->finish())
            problem = journalProblemText(*journal);
    } else if (!journal->rollBack()) {
        // Without its commit nothing of an uninstall was done.
        problem = journalProblemText(*journal);
    }
    if (!problem.isEmpty() && !journal->setAsideFolder().isEmpty()) {
        // What can never be done is said once; the journal no longer holds up the
        // installer.
        qCWarning(lcInstaller) << "An install or uninstall cut short can never be finished wholly:" << problem;
        installerMessageBox(QStringLiteral("Install Error"), problem, MessageBoxes::Information);
        return QString();
    }
    if (!problem.isEmpty())
        qCWarning(lcInstaller) << "An install or uninstall cut short cannot be finished:" << problem;
    return problem;
}

} // namespace

bool installWidgetPackage(const QString &packagePath, QHash<QString, ProviderRecord> *providers,
                          const QHash<QString, InstalledWidgetRecord> *widgets, IProgressHandler *progress)
{
    setInstallerLastError(QString());
    const QString unfinished = recoverJournal();
    QFile::remove(installerAppPath() + QStringLiteral("uninst.xml"));
    WidgetInstall install(packagePath, progress);
    return install.run(providers, widgets, unfinished);
}

bool uninstallWidget(const QString &uniqueId)
{
    setInstallerLastError(QString());
    const QString unfinished = recoverJournal();
    // The id becomes a path and a settings group: only ids an install accepts have records.
    const QString app = installerAppPath();
    const QString recordFile = app + recordPathOf(uniqueId);
    if (!installerAcceptsUniqueId(uniqueId) || !QFileInfo(recordFile).isFile()) {
        setInstallerLastError(mainText("This widget cannot be uninstalled."));
        return false;
    }
    // Every file is read before anything changes: a failure here changes nothing.
    QDomDocument record;
    QString fault;
    if (!readDocument(recordFile, &record, DocumentLimit, &fault)) {
        setInstallerLastError(recordFault(uniqueId, fault) + QLatin1Char('\n')
                              + mainText("Nothing of %1 was uninstalled.").arg(uniqueId));
        return false;
    }
    QDomDocument catalogue;
    if (!readDocument(app + Catalogue, &catalogue, CatalogueLimit)) {
        setInstallerLastError(mainText("Could not open widgets.xml."));
        return false;
    }
    const QDomElement entry = CatalogueIds::entry(catalogue, uniqueId);
    QDomDocument definitions;
    if (!entry.isNull() && isBuiltInConfigurator(entry.attribute(QStringLiteral("Configurator")))
        && !readDocument(app + Definitions, &definitions)) {
        setInstallerLastError(mainText("Could not open configurators/simple.xml."));
        return false;
    }

    // Once committed, an uninstall is finished: what fails now keeps the journal, and the
    // next start takes it up again until every step is done.
    InstallJournal journal(appDirAbsolute());
    if (!beginJournal(journal, InstallJournal::Uninstall, uniqueId, QString(), unfinished))
        return false;
    if (!journal.commit()) {
        setInstallerLastError(journalWriteError(journal));
        journal.rollBack();
        return false;
    }
    UninstallOutcome outcome;
    QString error;
    if (!completeUninstall(uniqueId, &outcome))
        error = finishUninstallLater(journal, outcome);
    else if (!journal.finish())
        error = journalProblemText(journal);
    if (!error.isEmpty() && (outcome.untouched || !journal.setAsideFolder().isEmpty())) {
        qCWarning(lcInstaller) << "The uninstall of" << uniqueId << "cannot be finished now:" << error;
        setInstallerLastError(error);
        return false;
    }
    if (!error.isEmpty()) {
        qCWarning(lcInstaller) << "The uninstall of" << uniqueId << "is finished at the next start:" << error;
        setInstallerLastError(error + QLatin1Char('\n') + mainText("The uninstall is finished at the next start."));
        return false;
    }
    // Done: what the record named and was not found is said beside the success.
    setInstallerLastError(outcome.note);
    return true;
}

namespace {

// Removes what writers of the installer's documents killed before their rename left: the
// catalogue's, the provider list's and the settings definitions' temporaries of fixed
// names (a write of the catalogue from the widget selector is in no journal), and the
// uninstall records' and the journal's own in "uninstall/". The one rule of the sweeps
// decides: a regular file of this user under that name that no writer holds.
void removeStaleDocumentTemporaries()
{
    const UniqueFd app = NoFollowPaths::openAppDir(appDirAbsolute());
    if (!app.valid())
        return;
    const struct
    {
        const char *folder;
        FileReplacement::NamePart part;
        const char *name;
    } temporaries[] = {{"", FileReplacement::NameIs, "widgets.tmp"},
                       {"providers", FileReplacement::NameIs, "providers.tmp"},
                       {"configurators", FileReplacement::NameIs, "simple.tmp"},
                       {"uninstall", FileReplacement::NameEndsIn, ".xml.tmp"}};
    for (const auto &t : temporaries) {
        const UniqueFd folder = NoFollowPaths::openFolderPath(app.get(), QString::fromLatin1(t.folder));
        if (folder.valid())
            FileReplacement::removeStaleTemporariesNamed(folder.get(), t.part, t.name);
    }
    const UniqueFd uninstall = NoFollowPaths::openFolderAt(app.get(), "uninstall");
    if (uninstall.valid())
        FileReplacement::removeStaleTemporaries(uninstall.get());
}

// The uninstalls set aside in "uninstall/unrestored-*" because a step of theirs was refused
// for good (a folder of another user's, a read-only disk, a record that cannot be read),
// by folder name: each folder holding nothing but such an uninstall's journal, exactly as
// the installer writes it ("uninstall", the id, and its commit), by the widget's id.
QMap<QString, QString> setAsideUninstalls()
{
    QMap<QString, QString> found;
    const UniqueFd folder = NoFollowPaths::openUninstallFolder(appDirAbsolute());
    if (!folder.valid())
        return found;
    const QString path = installerAppPath() + QStringLiteral("uninstall");
    const QStringList names = QDir(path).entryList({QStringLiteral("unrestored-*")}, QDir::Dirs | QDir::NoSymLinks);
    for (const QString &name : names) {
        const UniqueFd aside = NoFollowPaths::openFolderAt(folder.get(), QFile::encodeName(name).constData());
        if (!aside.valid()
            || QDir(path + QLatin1Char('/') + name).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                != QStringList{QStringLiteral("install.journal")})
            continue;
        const UniqueFd journal(::openat(aside.get(), "install.journal", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        std::string bytes;
        RegularFile::Problem problem = RegularFile::NoProblem;
        if (!journal.valid() || !RegularFile::readOpen(journal.get(), 1024, bytes, problem))
            continue;
        const QStringList lines = QString::fromUtf8(bytes.data(), int(bytes.size())).split(QLatin1Char('\n'));
        const QStringList header = lines.value(0).split(QLatin1Char('\t'));
        if (lines == QStringList{lines.value(0), QStringLiteral("commit"), QString()} && header.size() == 2
            && header.first() == QLatin1String("uninstall") && installerAcceptsUniqueId(header.at(1)))
            found.insert(name, header.at(1));
    }
    return found;
}

// Tries the uninstalls set aside at earlier starts again: one whose cause is gone is
// finished and its folder removed; one that still cannot be finished waits, said in the
// log with what stops it. A widget the catalogue lists again (installed anew, or never
// unlisted) is the catalogue's: its uninstall no longer waits, and the folder goes.
void finishSetAsideUninstalls(const QMap<QString, QString> &waiting)
{
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        const QString &uniqueId = it.value();
        const QString aside = QStringLiteral("uninstall/") + it.key();
        // The journal holds the directory while the uninstall runs; without a commit, a run
        // cut short changes nothing the set-aside journal does not finish later.
        InstallJournal journal(appDirAbsolute());
        if (!journal.begin(InstallJournal::Uninstall, uniqueId))
            return;
        QDomDocument catalogue;
        if (!readDocument(installerAppPath() + Catalogue, &catalogue, CatalogueLimit)) {
            journal.discard();
            return;
        }
        UninstallOutcome outcome;
        bool done = !CatalogueIds::entry(catalogue, uniqueId).isNull();
        if (done)
            qCWarning(lcInstaller) << "The widget" << uniqueId << "is listed again: the uninstall set aside in" << aside
                                   << "no longer waits";
        else if ((done = completeUninstall(uniqueId, &outcome)))
            qCWarning(lcInstaller) << "The uninstall of" << uniqueId << "set aside in" << aside << "is finished";
        else
            qCWarning(lcInstaller).noquote() << "The uninstall of" << uniqueId << "waits in" << aside
                                             << "until it can be finished:" << outcome.error;
        journal.discard();
        if (done) {
            const UniqueFd folder = NoFollowPaths::openUninstallFolder(appDirAbsolute());
            if (folder.valid())
                NoFollowPaths::removeTreeAt(folder.get(), QFile::encodeName(it.key()).constData());
        }
    }
}

} // namespace

void recoverInterruptedInstall()
{
    // Those set aside before this start: one this start's recovery sets aside has just
    // been tried.
    const QMap<QString, QString> waiting = setAsideUninstalls();
    const QString problem = recoverJournal();
    if (problem.isEmpty())
        finishSetAsideUninstalls(waiting);
    removeStaleDocumentTemporaries();
    // The start goes on, and the person learns that what the catalogue lists may lack
    // its files until the step can be done.
    if (!problem.isEmpty())
        installerMessageBox(QStringLiteral("Install Error"),
                            mainText("An earlier install or uninstall could not be finished: ") + problem,
                            MessageBoxes::Information);
}
