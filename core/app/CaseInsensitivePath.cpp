/*
 * Resolves a path against a case-sensitive disk one component at a time: find() turns backslashes
 * into slashes and splits the path, then findFrom() tries each component's matches depth first and
 * backs out of branches that lead nowhere. matching() lists each folder once per object and groups
 * its names by case-folded form. The cached listings go stale if the disk changes, so resolve()
 * uses a fresh object for each call.
 */
#include "CaseInsensitivePath.h"

#include <QDir>
#include <QFileInfo>

namespace {

// An empty base stands for the working folder, so the part alone is the relative path. A base that
// already ends in a slash, such as "/", gets no second one.
QString joined(const QString &base, const QString &part)
{
    if (base.isEmpty())
        return part;
    return base.endsWith(QLatin1Char('/')) ? base + part : base + QLatin1Char('/') + part;
}

} // namespace

QStringList CaseInsensitivePath::matching(const QString &base, const QString &part)
{
    auto listing = listings.find(base);
    if (listing == listings.end()) {
        QHash<QString, QStringList> byName;
        // An empty base lists the current folder. A folder that cannot be read lists nothing and
        // is cached empty, so no part matches inside it.
        const QStringList entries = QDir(base.isEmpty() ? QStringLiteral(".") : base)
                                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                   QDir::Name);
        for (const QString &entry : entries)
            byName[entry.toCaseFolded()] << entry;
        listing = listings.insert(base, byName);
    }
    return listing->value(part.toCaseFolded());
}

// The path made of `base` and parts[index...] whose components exist on disk, or a null
// string. Where several folders match a component (say "images" and "Images"), each is
// tried in turn, the exact spelling first, then the others in name order, as the device
// would have held them all in one folder.
QString CaseInsensitivePath::findFrom(const QString &base, const QStringList &parts, int index)
{
    if (index == parts.size())
        return base;
    const QString &part = parts.at(index);
    const QString exact = joined(base, part);
    const bool last = index + 1 == parts.size();
    // "." and ".." are kept as written and never looked up in a listing.
    if (part == QLatin1String(".") || part == QLatin1String(".."))
        return findFrom(exact, parts, index + 1);

    QStringList candidates;
    if (QFileInfo::exists(exact))
        candidates << part;
    const QStringList entries = matching(base, part);
    for (const QString &entry : entries) {
        if (entry != part)
            candidates << entry;
    }
    for (const QString &candidate : qAsConst(candidates)) {
        const QString path = joined(base, candidate);
        // The last component may be a file or a folder, but earlier ones must be folders to go
        // deeper.
        if (last)
            return path;
        if (!QFileInfo(path).isDir())
            continue;
        const QString found = findFrom(path, parts, index + 1);
        if (!found.isNull())
            return found;
    }
    return QString();
}

QString CaseInsensitivePath::find(const QString &path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    QString normalized = path;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo::exists(normalized))
        return normalized;
    const QStringList parts = normalized.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString found = findFrom(normalized.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString(), parts, 0);
    // A null result means some component matched nothing, and the caller gets the path back as
    // given, backslashes included.
    return found.isNull() ? path : found;
}

QString CaseInsensitivePath::resolve(const QString &path)
{
    return CaseInsensitivePath().find(path);
}

bool CaseInsensitivePath::isRegularFile(const QString &path)
{
    return QFileInfo(path).isFile();
}
