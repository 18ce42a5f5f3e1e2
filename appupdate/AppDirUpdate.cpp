#include "AppDirUpdate.h"

#include "DomWriter.h"
#include "FileReplacement.h"
#include "InstanceLock.h"
#include "OutsideXmlReader.h"
#include "PersonsFiles.h"
#include "ProcessList.h"
#include "RegularFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Where the defaults each run laid are kept, inside the person's folder.
const char *const RecordFolder = ".defaults";
const char *const EngineLock = ".engine.lock";
// The name a file is written under beside its own before it replaces it; what a killed run
// left goes in the next run's sweep of the folder.
const char *const TemporarySuffix = ".kestrox-new";
// A program file of the build larger than this is none.
const size_t MaxProgramFileSize = size_t(1) << 30;
// Lists and uninstall records larger than this are no files of the engine's.
const size_t MaxListSize = 16 * 1024 * 1024;

// The first direct child `element` of `root` whose `attribute` is `id`.
QDomElement childWithId(const QDomElement &root, const QString &element, const QString &attribute, const QString &id,
                        Qt::CaseSensitivity idCase)
{
    for (QDomElement e = root.firstChildElement(element); !e.isNull(); e = e.nextSiblingElement(element)) {
        if (e.attribute(attribute).compare(id, idCase) == 0)
            return e;
    }
    return QDomElement();
}

// Whether two elements say the same: names, attributes (in any order) and child elements
// (in order). Comments and white space do not count.
bool sameElement(const QDomElement &a, const QDomElement &b)
{
    if (a.tagName() != b.tagName())
        return false;
    const QDomNamedNodeMap attributes = a.attributes();
    if (attributes.count() != b.attributes().count())
        return false;
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        if (!b.hasAttribute(attribute.name()) || b.attribute(attribute.name()) != attribute.value())
            return false;
    }
    QDomElement x = a.firstChildElement();
    QDomElement y = b.firstChildElement();
    for (; !x.isNull() && !y.isNull(); x = x.nextSiblingElement(), y = y.nextSiblingElement()) {
        if (!sameElement(x, y))
            return false;
    }
    return x.isNull() && y.isNull();
}

// Reads a regular file of at most MaxListSize bytes, checked on the open file itself.
bool readSmallFile(const QString &file, QByteArray &bytes)
{
    std::string contents;
    if (!RegularFile::read(QFile::encodeName(file).toStdString(), MaxListSize, contents))
        return false;
    bytes = QByteArray(contents.data(), int(contents.size()));
    return true;
}

QString joined(const QStringList &ids)
{
    return QLatin1Char('"') + ids.join(QStringLiteral("\", \"")) + QLatin1Char('"');
}

} // namespace

AppDirUpdate::AppDirUpdate(const QString &built, const QString &defaults, const QString &person)
    : built(QDir::cleanPath(QDir(built).absolutePath())),
      defaults(QDir::cleanPath(QDir(defaults).absolutePath())),
      person(QDir::cleanPath(QDir(person).absolutePath()))
{
}

bool AppDirUpdate::run()
{
    if (!QDir().mkpath(person)) {
        problems << QStringLiteral("cannot make the folder %1").arg(person);
        return false;
    }
    // The engine's own lock of the folder, held while the update runs: program files and
    // lists are not changed under an engine that runs on them, and none starts meanwhile.
    // Another run's update holds it for a moment: that one is waited for.
    InstanceLock engine;
    const std::string lockFile = InstanceLock::appFolderLock(QFile::encodeName(person).toStdString());
    const std::string self = InstanceLock::programOf(int(QCoreApplication::applicationPid()));
    if (engine.acquireFileAfter(lockFile, self, updateWaitMs) == InstanceLock::HeldElsewhere) {
        InstanceLock::Holder holder;
        InstanceLock::holderOfFile(lockFile, holder);
        const std::string program = holder.pid > 0 ? ProcessList::executablePath(holder.pid) : std::string();
        heldByEngine = true;
        if (holder.pid > 0 && InstanceLock::programOf(holder.pid) == self) {
            problems << QStringLiteral("another run is updating %1: its update is process %2 (%3), still at work after "
                                       "%4 seconds. Nothing was changed: start again when it has finished.")
                            .arg(person, QString::number(holder.pid), QString::fromStdString(program))
                            .arg(updateWaitMs / 1000.0);
            return false;
        }
        problems << QStringLiteral("the engine already runs on %1: its Today screen is process %2 (%3), on the device "
                                   "folder %4. Nothing was changed: close that Today screen first.")
                        .arg(person, holder.pid > 0 ? QString::number(holder.pid) : QStringLiteral("(not known yet)"),
                             program.empty() ? QStringLiteral("KestroTodayHost") : QString::fromStdString(program),
                             holder.deviceFolder.empty() ? QStringLiteral("(not known)")
                                                         : QString::fromStdString(holder.deviceFolder));
        return false;
    }
    loadInstalledFiles();
    updateProgramFiles();
    layDefaults();
    // The installer needs the folder of the uninstall records. The folder "install" is
    // made by whoever drops a package: where it exists the installer opens its window at
    // every start, even for no package.
    if (!QDir().mkpath(person + QStringLiteral("/uninstall")))
        problems << QStringLiteral("cannot make the folder %1/uninstall").arg(person);
    return problems.isEmpty();
}

// The files each uninstall record lists, by their place in the person's folder. A record
// names them with the folder's absolute path, as it was when the widget was installed.
void AppDirUpdate::loadInstalledFiles()
{
    QStringList prefixes{person + QLatin1Char('/')};
    const QString canonical = QFileInfo(person).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != person)
        prefixes << canonical + QLatin1Char('/');
    QDirIterator records(person + QStringLiteral("/uninstall"), {QStringLiteral("*.xml")}, QDir::Files);
    while (records.hasNext()) {
        QByteArray bytes;
        QDomDocument record;
        const QString path = records.next();
        if (!readSmallFile(path, bytes))
            continue;
        if (const OutsideXmlResult read = OutsideXmlReader::setContent(&record, bytes, path); !read) {
            lines << QStringLiteral("the uninstall record %1 cannot be read (%2); the files it names are not kept as "
                                    "an installed widget's")
                         .arg(records.fileName(), read.toString());
            continue;
        }
        for (QDomElement e = record.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.tagName() != QLatin1String("File"))
                continue;
            const QString name = QDir::cleanPath(e.attribute(QStringLiteral("Name")));
            for (const QString &prefix : qAsConst(prefixes)) {
                if (name.startsWith(prefix))
                    installed << name.mid(prefix.size()).toLower();
            }
        }
    }
}

void AppDirUpdate::updateProgramFiles()
{
    int updated = 0;
    int kept = 0;
    QDirIterator files(built, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        const QString relative = from.mid(built.size() + 1);
        sweepFolderOf(person + QLatin1Char('/') + relative);
        // The lock of an engine that ran on the built folder is no program file.
        if (relative == QLatin1String(EngineLock) || PersonsFiles::contains(relative.toStdString()))
            continue;
        const QString to = person + QLatin1Char('/') + relative;
        const QFileInfo target(to);
        if (target.exists() && installed.contains(relative.toLower())) {
            ++kept;
            continue;
        }
        if (target.exists() && QFileInfo(from).lastModified() <= target.lastModified())
            continue;
        if (copyOver(from, to))
            ++updated;
    }
    lines << QStringLiteral("%1 program files brought up to date").arg(updated);
    if (kept > 0)
        lines << QStringLiteral("%1 files of installed widgets kept as they are").arg(kept);
}

void AppDirUpdate::layDefaults()
{
    mergeList(QStringLiteral("widgets.xml"), QStringLiteral("Widget"), QStringLiteral("UniqueId"), Qt::CaseSensitive);
    // The installer keeps library names lower-cased: they name the same file in any case.
    mergeList(QStringLiteral("providers/providers.xml"), QStringLiteral("Provider"), QStringLiteral("File"),
              Qt::CaseInsensitive);
    mergeList(QStringLiteral("configurators/simple.xml"), QStringLiteral("Widget"), QStringLiteral("UniqueID"),
              Qt::CaseSensitive);

    // Layouts: the defaults only where the person has none of that name.
    QStringList laid;
    QDirIterator layouts(defaults + QStringLiteral("/layouts"), {QStringLiteral("*.xml")}, QDir::Files);
    while (layouts.hasNext()) {
        const QString from = layouts.next();
        const QString to = person + QStringLiteral("/layouts/") + layouts.fileName();
        sweepFolderOf(to);
        if (!QFileInfo::exists(to) && copyOver(from, to))
            laid << layouts.fileName();
    }
    if (!laid.isEmpty())
        lines << QStringLiteral("default layouts laid: %1").arg(laid.join(QStringLiteral(", ")));
}

// One of the person's lists (catalogue, providers, settings definitions) against the
// defaults: laid whole when the person has none; otherwise each default entry (an
// `element` with its `idAttribute`) that neither the person's list nor the last run's
// defaults hold is added, and one the person holds just as the last run laid it takes the
// new default's form. An entry the last run laid and the person no longer has was removed
// by the person and stays away. A list the person has that cannot be read is left alone.
void AppDirUpdate::mergeList(const QString &relativePath, const QString &element, const QString &idAttribute,
                             Qt::CaseSensitivity idCase)
{
    QByteArray freshBytes;
    if (!readSmallFile(defaults + QLatin1Char('/') + relativePath, freshBytes))
        return;
    const QString mine = person + QLatin1Char('/') + relativePath;
    sweepFolderOf(mine);
    if (!QFileInfo::exists(mine)) {
        if (writeOver(mine, freshBytes)) {
            lines << QStringLiteral("%1 laid from the defaults").arg(relativePath);
            recordDefault(relativePath, freshBytes);
        }
        return;
    }

    QDomDocument fresh;
    if (const OutsideXmlResult read = OutsideXmlReader::setContent(&fresh, freshBytes, relativePath); !read) {
        problems << QStringLiteral("the default %1 cannot be read (%2)").arg(relativePath, read.toString());
        return;
    }
    QByteArray ownBytes;
    QDomDocument own;
    const OutsideXmlResult ownRead = readSmallFile(mine, ownBytes)
        ? OutsideXmlReader::setContent(&own, ownBytes, mine)
        : OutsideXmlResult(mine, 1, 1, QStringLiteral("not a file of the engine's"));
    if (!ownRead || own.documentElement().isNull()) {
        lines << QStringLiteral("your %1 is kept as it is; it cannot be read (%2), so no new default entry was added")
                     .arg(relativePath, ownRead ? QStringLiteral("it holds no element") : ownRead.toString());
        return;
    }
    // The record of the defaults the last run laid is the update's own file: one that
    // cannot be read is said, and the defaults are taken as new.
    QByteArray lastBytes;
    QDomDocument last;
    const QString lastPath = person + QLatin1Char('/') + QLatin1String(RecordFolder) + QLatin1Char('/') + relativePath;
    bool haveLast = readSmallFile(lastPath, lastBytes);
    if (haveLast) {
        if (const OutsideXmlResult read = OutsideXmlReader::setContent(&last, lastBytes, lastPath); !read) {
            lines << QStringLiteral("the record of the defaults laid cannot be read (%1)").arg(read.toString());
            haveLast = false;
        }
    }

    QDomElement ownRoot = own.documentElement();
    QStringList seen;
    QStringList added;
    QStringList updated;
    for (QDomElement e = fresh.documentElement().firstChildElement(element); !e.isNull();
         e = e.nextSiblingElement(element)) {
        const QString id = e.attribute(idAttribute);
        if (id.isEmpty() || seen.contains(id, idCase))
            continue;
        seen << id;
        const QDomElement held = childWithId(ownRoot, element, idAttribute, id, idCase);
        const QDomElement laid = haveLast ? childWithId(last.documentElement(), element, idAttribute, id, idCase)
                                          : QDomElement();
        if (held.isNull()) {
            if (!laid.isNull())
                continue;
            ownRoot.appendChild(own.importNode(e, true));
            added << id;
        } else if (!laid.isNull() && sameElement(held, laid) && !sameElement(held, e)) {
            ownRoot.replaceChild(own.importNode(e, true), held);
            updated << id;
        }
    }
    if ((!added.isEmpty() || !updated.isEmpty()) && !writeOver(mine, DomWriter::toByteArray(own)))
        return;
    QString said = QStringLiteral("your %1 is kept").arg(relativePath);
    if (!added.isEmpty())
        said += QStringLiteral("; new from the defaults: %1").arg(joined(added));
    if (!updated.isEmpty())
        said += QStringLiteral("; default entries brought up to date: %1").arg(joined(updated));
    lines << said;
    recordDefault(relativePath, freshBytes);
}

// Copies `from` over `to` through FileReplacement: a process that has `to` open or mapped
// keeps the old file whole, an interrupted or failed copy (a full disk) leaves the old file
// as it was, and the copy gets the permissions of `from`.
bool AppDirUpdate::copyOver(const QString &from, const QString &to)
{
    if (!QDir().mkpath(QFileInfo(to).absolutePath())) {
        problems << QStringLiteral("cannot make the folder of %1").arg(to);
        return false;
    }
    RegularFile::Problem problem = RegularFile::NoProblem;
    const UniqueFd source = RegularFile::open(QFile::encodeName(from).toStdString(), MaxProgramFileSize, problem);
    struct stat st{};
    if (problem != RegularFile::NoProblem || ::fstat(source.get(), &st) != 0) {
        problems << QStringLiteral("cannot copy %1 to %2: it cannot be read").arg(from, to);
        return false;
    }
    FileReplacement copy(QFile::encodeName(to).toStdString());
    copy.setTemporaryName(QFile::encodeName(QFileInfo(to).fileName()).toStdString() + TemporarySuffix);
    copy.setMode(st.st_mode & 0777); // a program stays a program
    if (!copy.open() || !copy.copyFrom(source.get()) || !copy.commit()) {
        problems << QStringLiteral("cannot copy %1 to %2: it %3").arg(from, to, QString::fromStdString(copy.failure()));
        return false;
    }
    return true;
}

bool AppDirUpdate::writeOver(const QString &file, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        problems << QStringLiteral("cannot make the folder of %1").arg(file);
        return false;
    }
    sweepFolderOf(file);
    FileReplacement out(QFile::encodeName(file).toStdString());
    out.setTemporaryName(QFile::encodeName(QFileInfo(file).fileName()).toStdString() + TemporarySuffix);
    if (!out.replaceWith(bytes.constData(), size_t(bytes.size()))) {
        problems << QStringLiteral("cannot write %1: it %2 - it stays as it was")
                        .arg(file, QString::fromStdString(out.failure()));
        return false;
    }
    return true;
}

void AppDirUpdate::recordDefault(const QString &relativePath, const QByteArray &bytes)
{
    writeOver(person + QLatin1Char('/') + QLatin1String(RecordFolder) + QLatin1Char('/') + relativePath, bytes);
}

// Removes from the folder of `file` what a run killed before its rename left there (the
// temporaries named with TemporarySuffix), once in a run, by the one rule of the sweeps: a
// regular file of this user that no writer holds.
void AppDirUpdate::sweepFolderOf(const QString &file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (swept.contains(folder))
        return;
    swept.insert(folder);
    const UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        FileReplacement::removeStaleTemporariesNamed(fd.get(), FileReplacement::NameEndsIn, TemporarySuffix);
}
