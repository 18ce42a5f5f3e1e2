#include "Installer.h"

#include "ArchiveHandle.h"
#include "CaseInsensitivePath.h"
#include "DomWriter.h"
#include "FileReplacement.h"
#include "IApplication.h"
#include "IProgressHandler.h"
#include "InstalledWidgetRecord.h"
#include "InstallerProvidersParser.h"
#include "InstallerWidgetsParser.h"
#include "Installer_p.h"
#include "OutsideXmlReader.h"
#include "PackageExtractor.h"
#include "PersonsFiles.h"
#include "PluginsParser.h"
#include "ProviderRecord.h"
#include "ProviderRequirement.h"
#include "RegularFile.h"
#include "StateFile.h"
#include "Widget.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstaller, "kestrox.mainprovider.installer", QtWarningMsg)

namespace {

QMutex errorMutex;
QString lastError;
InstallerErrorKind lastErrorKind = InstallerErrorKind::MayPass;
std::atomic<bool> stopRequested{false};

QMutex probeMutex;
std::function<qint64(const QString &)> freeSpaceProbe;

// `path` with its folder resolved through links, when it lies strictly inside the resolved
// application directory; empty otherwise. The last component is kept as it is, so a link
// there is the link itself.
QString resolvedInsideApp(const QString &path)
{
    const QString app = QFileInfo(installerAppPath()).canonicalFilePath();
    if (app.isEmpty() || path.isEmpty())
        return QString();
    const QFileInfo info(QDir::cleanPath(path));
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return QString();
    const QString resolved = parent == QLatin1String("/") ? QLatin1Char('/') + name : parent + QLatin1Char('/') + name;
    return pathIsInside(resolved, app) ? resolved : QString();
}

// The library of a provider named "<stem>.dll". The installed list keeps names
// lower-cased, as the packages' system ignores letter case: the stem is matched in the
// folder's own case. Empty when there is none.
QString providerLibrary(const QString &path)
{
    const QString exact = PluginsParser::libraryFile(path);
    if (QFileInfo(exact).isFile())
        return exact;
    const QFileInfo info(path);
    const QString stem = info.completeBaseName();
    const QStringList entries = QDir(info.absolutePath()).entryList(QDir::Files);
    for (const QString &entry : entries) {
        const QString entryStem = QFileInfo(entry).completeBaseName();
        if (entryStem.compare(stem, Qt::CaseInsensitive) != 0)
            continue;
        const QString candidate = PluginsParser::libraryFile(info.absolutePath() + QLatin1Char('/') + entryStem
                                                             + QStringLiteral(".dll"));
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

// The bytes of one of the person's lists, through the bounded reader: a pipe, a device or
// a file beyond the bound standing in its place is said in a warning and reads as nothing.
bool readList(const QString &path, qint64 limit, QByteArray &bytes)
{
    QString problem;
    const StateFile::Status status = StateFile::read(path, limit, bytes, &problem);
    if (status == StateFile::Unusable)
        qCWarning(lcInstaller).noquote() << path << problem;
    return status == StateFile::Read;
}

// Reads one of the person's lists into `handler`; one that breaks off gives the entries
// before the fault, which is said in a warning with its place.
template<typename Handler>
void parseFile(const QString &path, qint64 limit, Handler *handler)
{
    QByteArray bytes;
    if (!readList(path, limit, bytes))
        return;
    if (const OutsideXmlResult read = OutsideXmlReader::parse(bytes, handler, path); !read)
        qCWarning(lcInstaller).noquote() << read.toString() << "- only the entries before it are read";
}

// A folder's entries by case-folded name, by folder.
using Listings = QHash<QString, QHash<QString, QStringList>>;

// Every path below the folder `base` that equals `relative` ignoring letter case: the
// device holds one file where this disk may hold several spellings of it (left by an
// earlier installer, or made by hand). Each folder is listed once into `listings`.
QStringList spellingsOnDisk(const QString &base, const QString &relative, Listings *listings)
{
    QStringList found{base};
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size() && !found.isEmpty(); ++i) {
        QStringList next;
        for (const QString &folder : qAsConst(found)) {
            auto listing = listings->find(folder);
            if (listing == listings->end()) {
                QHash<QString, QStringList> byName;
                const QStringList entries =
                    QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                for (const QString &entry : entries)
                    byName[entry.toCaseFolded()] << entry;
                listing = listings->insert(folder, byName);
            }
            for (const QString &entry : listing->value(parts.at(i).toCaseFolded())) {
                const QString path = folder + QLatin1Char('/') + entry;
                if (i + 1 == parts.size() || QFileInfo(path).isDir())
                    next << path;
            }
        }
        found = next;
    }
    return parts.isEmpty() ? QStringList() : found;
}

// Where and why a document did not read whole: "line L, column C: words".
QString placeOf(const OutsideXmlResult &read)
{
    return QStringLiteral("line %1, column %2: %3").arg(read.line).arg(read.column).arg(read.message);
}

} // namespace

QString installerLastError()
{
    QMutexLocker lock(&errorMutex);
    return lastError;
}

void setInstallerLastError(const QString &text, InstallerErrorKind kind)
{
    QMutexLocker lock(&errorMutex);
    lastError = text;
    lastErrorKind = kind;
}

InstallerErrorKind installerLastErrorKind()
{
    QMutexLocker lock(&errorMutex);
    return lastErrorKind;
}

void setInstallerStopRequested(bool stop)
{
    stopRequested = stop;
}

bool installerStopRequested()
{
    return stopRequested;
}

qint64 installerFreeSpace(const QString &path)
{
    {
        QMutexLocker lock(&probeMutex);
        if (freeSpaceProbe)
            return freeSpaceProbe(path);
    }
    QStorageInfo storage(path);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

void setInstallerFreeSpaceProbe(std::function<qint64(const QString &)> probe)
{
    QMutexLocker lock(&probeMutex);
    freeSpaceProbe = std::move(probe);
}

QString installerAppPath()
{
    IApplication *app = IApplication::instance();
    if (!app)
        return QString();
    QString path = app->appPath();
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString appDirAbsolute()
{
    return QDir::cleanPath(QDir(installerAppPath()).absolutePath());
}

QString packagePathOf(const QString &app, const QString &value)
{
    if (value.isEmpty())
        return QString();
    QString relative = value;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = QDir::cleanPath(app + QLatin1Char('/') + relative);
    return pathIsInside(path, app) ? path : QString();
}

ProviderRequirement *requirementOf(const QXmlAttributes &atts, const QStringList &packageAttributes,
                                   const QString &appDir)
{
    auto *requirement = new ProviderRequirement;
    for (int i = 0; i < atts.count(); ++i) {
        const QString name = atts.qName(i);
        if (name == QLatin1String("Dll"))
            requirement->file = atts.value(i);
        else if (name == QLatin1String("Version"))
            requirement->version = atts.value(i);
        else if (packageAttributes.contains(name))
            requirement->packagePath = packagePathOf(appDir, atts.value(i));
    }
    return requirement;
}

QString packageIdentity(const QString &packagePath)
{
    struct stat st;
    if (::stat(QFile::encodeName(packagePath).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1:%2:%3.%4:%5")
        .arg(QFileInfo(packagePath).fileName())
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'))
        .arg(quint64(st.st_ino));
}

QString packageReadFailure(const QString &packagePath)
{
    return packageText("Could not read ") + packagePath + reasonOf(archiveLastReadError());
}

ArchiveHandle *openPackage(const QString &packagePath, int *count)
{
    ArchiveHandle *archive = archiveOpenFile(packagePath.toStdU16String(), nullptr);
    if (!archive) {
        // A regular file that opens but is no archive to the reader (a text, a damaged
        // download), or one whose entries share their bytes (a forged or damaged
        // directory): the package can never install. Anything else (nothing there, a pipe,
        // a folder) is said as before.
        const ArchiveResult result = archiveLastResult();
        const bool regular = RegularFile::check(QFile::encodeName(packagePath).toStdString(),
                                                std::numeric_limits<std::size_t>::max())
            == RegularFile::NoProblem;
        if (result == ArchiveReadFailed) {
            setInstallerLastError(packageReadFailure(packagePath), InstallerErrorKind::MayPass);
            return nullptr;
        }
        QString cause;
        if (regular && result == ArchiveCorrupt)
            cause = packageText(": two of its entries share their bytes, which no package does.");
        else if (regular && result == ArchiveCannotOpen
                 && (QFileInfo(packagePath).size() == 0 || archiveBeginsAsZip(packagePath.toStdU16String())))
            // A package cut short (a copy or a download that did not end) begins as a ZIP
            // file and lacks the directory at its end.
            cause = packageText(": the package is damaged or incomplete (it may have been cut short while it was "
                                "copied or downloaded).");
        else if (regular && result == ArchiveCannotOpen)
            cause = packageText(": it is not a ZIP package.");
        setInstallerLastError(packageText("Error opening the file ") + packagePath + cause,
                              cause.isEmpty() ? InstallerErrorKind::MayPass : InstallerErrorKind::PackageFault);
        return nullptr;
    }
    ArchiveEntry entries;
    if (archiveGetEntry(archive, -1, &entries) != ArchiveSuccess) {
        setInstallerLastError(packageText("Error reading the file ") + packagePath);
        archiveClose(archive);
        return nullptr;
    }
    *count = entries.index;
    return archive;
}

bool installerAcceptsUniqueId(const QString &id)
{
    // The record "uninstall/<id>.xml" and its temporary must be names the disk takes (the
    // catalogue's test refuses control characters and "/").
    return Widget::isValidUniqueId(id) && id != QLatin1String(".") && id.toUtf8().size() <= 200
        && id.compare(QLatin1String("main"), Qt::CaseInsensitive) != 0;
}

QString cleanRelativePath(const QString &name)
{
    QString clean = name;
    clean.replace(QLatin1Char('\\'), QLatin1Char('/'));
    clean = QDir::cleanPath(clean);
    while (clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

bool installerOwnsEntry(const QString &name)
{
    return PersonsFiles::isInstallersOwn(cleanRelativePath(name).toStdString());
}

bool installerProtectsPath(const QString &relative)
{
    const QString clean = cleanRelativePath(relative);
    // The engine's screen files stand at the top of the directory; the widgets bar has one
    // file per screen kind.
    static const QRegularExpression engineFile(QStringLiteral("^(main|window|widgetsbar[^/]*)\\.xml$"),
                                               QRegularExpression::CaseInsensitiveOption);
    return PersonsFiles::contains(clean.toStdString()) || engineFile.match(clean).hasMatch();
}

bool removeInstallerScratch(const QString &path)
{
    const QString resolved = resolvedInsideApp(path);
    if (resolved.isEmpty())
        return true;
    const QFileInfo info(resolved);
    if (info.isDir() && !info.isSymLink())
        return removeFolderTree(QDir(resolved)) && !QFileInfo::exists(resolved);
    if ((info.exists() || info.isSymLink()) && !QFile::remove(resolved)) {
        qCWarning(lcInstaller) << "Could not delete" << resolved;
        return false;
    }
    return true;
}

QHash<QString, ProviderRecord> readInstalledProviders()
{
    InstallerProvidersParser handler;
    parseFile(installerAppPath() + QStringLiteral("providers/providers.xml"), ProviderListLimit, &handler);
    return handler.takeProviders();
}

QHash<QString, InstalledWidgetRecord> readInstalledWidgets()
{
    InstallerWidgetsParser handler;
    parseFile(installerAppPath() + QStringLiteral("widgets.xml"), CatalogueLimit, &handler);
    return handler.takeWidgets();
}

bool readProviderDllVersion(ProviderRecord *record)
{
    return readProviderDllVersionIn(installerAppPath() + QStringLiteral("providers/"), record);
}

bool readProviderDllVersionIn(const QString &providersDir, ProviderRecord *record)
{
    record->major = record->minor = record->build = 0;
    const QString path = PluginsParser::providerPath(providersDir, record->file);
    if (path.isEmpty())
        return false;
    const QString library = providerLibrary(CaseInsensitivePath::resolve(path));
    if (library.isEmpty())
        return false;
    QPluginLoader loader(library);
    const QString version = loader.metaData().value(QStringLiteral("MetaData")).toObject()
                                .value(QStringLiteral("Version")).toString();
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() < 3 || parts.size() > 4)
        return false;
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).toInt(&ok);
        if (!ok)
            return false;
    }
    record->major = numbers[0];
    record->minor = numbers[1];
    record->build = numbers[2];
    return true;
}

bool requirementPathAllowed(const QString &packagePath, const InstallContext &context)
{
    if (!packagePath.endsWith(QLatin1String(".xml")))
        return true;
    const QString path = QDir::cleanPath(packagePath);
    const QString app = appDirAbsolute();
    if (context.brought.contains(path) && pathIsInside(path, app) && !installerProtectsPath(path.mid(app.size() + 1)))
        return true;
    qCWarning(lcInstaller) << "A requirement names" << packagePath << "as its manifest, which no package brought";
    setInstallerLastError(packageText("Invalid provider install xml (the manifest named is no file of the package)"));
    return false;
}

void report(IProgressHandler *progress, int percent)
{
    if (progress)
        progress->onprogress(percent);
}

bool readDocument(const QString &path, QDomDocument *document, qint64 limit, QString *fault)
{
    QByteArray bytes;
    QString problem;
    const StateFile::Status status = StateFile::read(path, limit, bytes, &problem);
    if (status != StateFile::Read) {
        if (status == StateFile::Unusable) {
            qCWarning(lcInstaller).noquote() << path << problem;
            if (fault)
                *fault = QStringLiteral("it ") + problem;
        }
        return false;
    }
    const OutsideXmlResult read = OutsideXmlReader::setContent(document, bytes, path);
    if (!read) {
        qCWarning(lcInstaller).noquote() << read.toString();
        if (fault)
            *fault = placeOf(read);
    }
    return read.isWhole();
}

QString readManifestDocument(const QByteArray &bytes, QXmlDefaultHandler *parser)
{
    const OutsideXmlResult read = OutsideXmlReader::parse(bytes, parser, QStringLiteral("manifest.xml"));
    return read ? QString() : placeOf(read);
}

bool writeDocument(const QDomDocument &document, const QString &temporary, const QString &target, qint64 limit,
                   QString *cause)
{
    const QByteArray bytes = DomWriter::toByteArray(document);
    if (bytes.size() > limit) {
        qCWarning(lcInstaller) << target << "would be larger than" << limit << "bytes: not written";
        if (cause)
            *cause = QStringLiteral("it would be larger than %1 bytes").arg(limit);
        return false;
    }
    const QFileInfo temporaryInfo(temporary);
    if (temporaryInfo.absolutePath() != QFileInfo(target).absolutePath()) {
        qCWarning(lcInstaller) << "The temporary" << temporary << "is not beside" << target << ": not written";
        return false;
    }
    FileReplacement file(QFile::encodeName(target).toStdString());
    file.setTemporaryName(QFile::encodeName(temporaryInfo.fileName()).toStdString());
    if (file.replaceWith(bytes.constData(), size_t(bytes.size())))
        return true;
    qCWarning(lcInstaller).noquote() << target << QString::fromStdString(file.failure());
    if (cause)
        *cause = causeOf(file.error());
    return false;
}

QString causeOf(int error)
{
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

QString reasonOf(int error)
{
    return error ? QStringLiteral(": ") + causeOf(error) : QString();
}

QString withCause(const QString &sentence, const QString &cause)
{
    if (cause.isEmpty())
        return sentence;
    const bool period = sentence.endsWith(QLatin1Char('.'));
    return sentence.left(sentence.size() - (period ? 1 : 0)) + QStringLiteral(": ") + cause
        + (period ? QStringLiteral(".") : QString());
}

bool extractPackageWithRecord(const QString &packagePath, QDomDocument &record, const QDir &baseFolder)
{
    InstallContext context;
    return extractProviderPackage(packagePath, record, baseFolder, context);
}

bool extractProviderPackage(const QString &packagePath, QDomDocument &record, const QDir &baseFolder,
                            InstallContext &context)
{
    // A provider package brings its library: of the files already there it replaces only
    // those under "providers/", and it writes no temporary unknown to the install's journal.
    PackageExtractor extractor(QDir::cleanPath(baseFolder.absolutePath()), context.journal, false);
    extractor.setReplaceableFolder(QStringLiteral("providers"));
    QString error;
    if (!extractor.plan(packagePath, false, &error)) {
        setInstallerLastError(error);
        return false;
    }
    const bool extracted = extractor.extract(record, &error);
    context.brought.unite(extractor.writtenFiles());
    if (!extracted)
        setInstallerLastError(error);
    return extracted;
}

bool rollBackFromRecord(const QDomDocument &record)
{
    RecordRemoval removal;
    removeRecordedPaths(record, QSet<QString>(), false, &removal);
    return true;
}

bool isUnderProviders(const QString &relative)
{
    return relative.compare(QLatin1String("providers"), Qt::CaseInsensitive) == 0
        || relative.startsWith(QLatin1String("providers/"), Qt::CaseInsensitive);
}

QString recordBase(const QDomDocument &record)
{
    const QString base = record.documentElement().attribute(QStringLiteral("Base"));
    return base.startsWith(QLatin1Char('/')) ? QDir::cleanPath(base) : QString();
}

QString recordedPath(const QString &name, const QString &base)
{
    const QString path = QDir::cleanPath(name);
    const QString app = appDirAbsolute();
    if (base.isEmpty() || base == app || !pathIsInside(path, base) || pathIsInside(path, app))
        return name;
    // Whatever the record says its folder was, a path moved with it lands inside the
    // application directory, where it is checked as every record's path is.
    return app + QLatin1Char('/') + path.mid(base.endsWith(QLatin1Char('/')) ? base.size() : base.size() + 1);
}

bool removeRecordedPaths(const QDomDocument &record, const QSet<QString> &spared, bool widgetRecord,
                         RecordRemoval *removal)
{
    const QString app = QFileInfo(installerAppPath()).canonicalFilePath();
    const QString appAbsolute = appDirAbsolute();
    const QString base = recordBase(record);
    auto reached = [&](const QString &relative) {
        return !installerProtectsPath(relative) && !spared.contains(relative.toLower())
            && !(widgetRecord && isUnderProviders(relative));
    };
    // The paths a record's element names, in every letter case they stand in, resolved
    // inside the application directory; none when it is out of every package's reach
    // (older records may name such paths) or spared. A path outside the application
    // directory is noted as such.
    Listings listings;
    auto targets = [&](const QDomElement &e, bool file) {
        const QString name = QDir::cleanPath(recordedPath(e.attribute(QStringLiteral("Name")), base));
        QString relative;
        for (const QString &prefix : {appAbsolute, app}) {
            if (relative.isEmpty() && !prefix.isEmpty() && pathIsInside(name, prefix))
                relative = name.mid(prefix.size() + 1);
        }
        QStringList paths;
        if (relative.isEmpty() || app.isEmpty()) {
            if (file)
                removal->outside << e.attribute(QStringLiteral("Name"));
            return paths;
        }
        if (!reached(relative))
            return paths;
        for (const QString &spelling : spellingsOnDisk(app, relative, &listings)) {
            const QString path = resolvedInsideApp(spelling);
            if (!path.isEmpty() && reached(path.mid(app.size() + 1)))
                paths << path;
        }
        return paths;
    };
    auto failed = [&](const QString &path) {
        const int error = errno;
        qCWarning(lcInstaller) << "Could not remove" << path << ":" << std::strerror(error);
        if (removal->failed.isEmpty()) {
            removal->failed = path.mid(app.size() + 1);
            removal->error = error;
        }
    };
    const QDomElement root = record.documentElement();
    for (QDomElement e = root.firstChildElement(QStringLiteral("File")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("File"))) {
        for (const QString &path : targets(e, true)) {
            struct stat st;
            const QByteArray name = QFile::encodeName(path);
            // A link goes itself; a folder is no file.
            if (::lstat(name.constData(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(name.constData()) != 0
                && errno != ENOENT)
                failed(path);
        }
    }
    // Deepest folders first, so that a folder whose sub-folders all go ends empty and goes
    // too, in whatever order the record lists them.
    QStringList folders;
    for (QDomElement e = root.firstChildElement(QStringLiteral("Directory")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Directory"))) {
        folders << targets(e, false);
    }
    std::stable_sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    for (const QString &path : qAsConst(folders)) {
        const QByteArray name = QFile::encodeName(path);
        // Only an empty folder goes (a link goes as itself); one that holds something, or
        // that is gone or no folder now, stays without that being a failure.
        const bool gone = QFileInfo(path).isSymLink() ? ::unlink(name.constData()) == 0 : ::rmdir(name.constData()) == 0;
        if (!gone && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST && errno != ENOTDIR)
            failed(path);
    }
    return removal->failed.isEmpty();
}

QSet<QString> filesOfOtherRecords(const QString &uniqueId, QSet<QString> *folders)
{
    const QString app = appDirAbsolute();
    const QString canonical = QFileInfo(app).canonicalFilePath();
    const QString folder = app + QStringLiteral("/uninstall/");
    const QString own = uniqueId + QStringLiteral(".xml");
    QSet<QString> files;
    const QStringList records = QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : records) {
        std::string bytes;
        QDomDocument record;
        // A record is a short list: a larger file is none of the installer's.
        if (name == own || !RegularFile::read(QFile::encodeName(folder + name).toStdString(), DocumentLimit, bytes))
            continue;
        const OutsideXmlResult read =
            OutsideXmlReader::setContent(&record, QByteArray::fromRawData(bytes.data(), int(bytes.size())), folder + name);
        if (!read) {
            qCWarning(lcInstaller).noquote() << read.toString() << "- it names no file of its widget";
            continue;
        }
        const QString base = recordBase(record);
        for (QDomElement e = record.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const bool file = e.tagName() == QLatin1String("File");
            if (!file && (!folders || e.tagName() != QLatin1String("Directory")))
                continue;
            const QString path = QDir::cleanPath(recordedPath(e.attribute(QStringLiteral("Name")), base));
            for (const QString &prefix : {app, canonical}) {
                if (!prefix.isEmpty() && pathIsInside(path, prefix)) {
                    // What no package may name is nobody's by a record's word.
                    const QString relative = path.mid(prefix.size() + 1);
                    if (!installerProtectsPath(relative))
                        (file ? files : *folders).insert(relative.toLower());
                    break;
                }
            }
        }
    }
    return files;
}

bool removeFolderTree(const QDir &folder)
{
    const QString path = resolvedInsideApp(folder.absolutePath());
    if (path.isEmpty())
        return true;
    if (QFileInfo(path).isSymLink())
        return QFile::remove(path);
    bool removed = true;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            removed = removeFolderTree(QDir(entry.filePath())) && removed;
        else if (!QFile::remove(entry.filePath()) && (QFileInfo::exists(entry.filePath()) || entry.isSymLink()))
            removed = false;
    }
    // A hidden entry, which is not listed, keeps the folder.
    if (::rmdir(QFile::encodeName(path).constData()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
        removed = false;
    if (!removed)
        qCWarning(lcInstaller) << "Could not remove all of" << path;
    return removed;
}

bool sameFileName(const QString &a, const QString &b)
{
    const QString nameA = a.mid(a.lastIndexOf(QLatin1Char('/')) + 1);
    const QString nameB = b.mid(b.lastIndexOf(QLatin1Char('/')) + 1);
    return nameA.compare(nameB, Qt::CaseInsensitive) == 0;
}
