#include "LayoutStore.h"

#include "FileReplacement.h"
#include "Manager_p.h"
#include "OutsideXmlReader.h"
#include "RegularFile.h"
#include "StateFile.h"
#include "WidgetInfo.h"
#include "WidgetsLayoutParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cstring>
#include <memory>

LayoutStore::LayoutStore() = default;

LayoutStore::~LayoutStore()
{
    deleteEntries(0);
    deleteEntries(1);
}

QString LayoutStore::writable(const QString &text)
{
    QString out;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            // A pair is one character beyond the first plane: both halves stay.
            out += c;
            out += text.at(++i);
            continue;
        }
        if ((u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u == 0xFFFE || u == 0xFFFF || c.isSurrogate())
            continue;
        out += c;
    }
    return out;
}

int LayoutStore::half(int orientation) const
{
    Q_ASSERT(orientation >= -1 && orientation <= 1);
    return orientation < 0 ? currentIndex : orientation;
}

void LayoutStore::deleteEntries(int index)
{
    qDeleteAll(entries[index]);
    entries[index].clear();
}

bool LayoutStore::contains(QString name, int orientation)
{
    const int i = half(orientation);
    QMutexLocker lock(&mutex);
    return entries[i].contains(name);
}

bool LayoutStore::add(QString name, QString x, QString y, QString z, int window)
{
    // update() locks on its own: the mutex is not recursive.
    if (contains(name))
        return update(name, x, y, z);
    auto info = std::make_unique<WidgetInfo>();
    info->name = writable(name);
    info->x = writable(x);
    info->y = writable(y);
    info->z = writable(z);
    info->window = window;
    QMutexLocker lock(&mutex);
    entries[currentIndex].insert(name, info.release());
    dirty[currentIndex] = true;
    return true;
}

bool LayoutStore::update(QString name, QString x, QString y, QString z)
{
    QMutexLocker lock(&mutex);
    WidgetInfo *info = entries[currentIndex].value(name);
    if (!info)
        return false;
    info->x = writable(x);
    info->y = writable(y);
    info->z = writable(z);
    info->hidden = false;
    dirty[currentIndex] = true;
    return true;
}

bool LayoutStore::setWindow(QString name, int window)
{
    QMutexLocker lock(&mutex);
    WidgetInfo *info = entries[currentIndex].value(name);
    if (!info)
        return false;
    info->window = window;
    dirty[currentIndex] = true;
    return true;
}

bool LayoutStore::setHidden(QString name, bool hidden)
{
    QMutexLocker lock(&mutex);
    WidgetInfo *info = entries[currentIndex].value(name);
    if (!info)
        return false;
    info->hidden = hidden;
    dirty[currentIndex] = true;
    return true;
}

bool LayoutStore::isHidden(QString name, int orientation)
{
    const int i = half(orientation);
    QMutexLocker lock(&mutex);
    const WidgetInfo *info = entries[i].value(name);
    return info && info->hidden;
}

void LayoutStore::remove(QString name, int orientation)
{
    const int i = half(orientation);
    QMutexLocker lock(&mutex);
    WidgetInfo *info = entries[i].take(name);
    if (!info)
        return;
    delete info;
    dirty[i] = true;
}

WidgetInfo *LayoutStore::get(QString name)
{
    QMutexLocker lock(&mutex);
    return entries[currentIndex].value(name);
}

QList<WidgetInfo> LayoutStore::snapshot(int orientation) const
{
    const int i = half(orientation);
    QMutexLocker lock(&mutex);
    QList<WidgetInfo> copies;
    copies.reserve(entries[i].size());
    for (const WidgetInfo *info : entries[i])
        copies << *info;
    return copies;
}

void LayoutStore::save(QString path, bool force, int orientation)
{
    const int i = half(orientation);
    if (!dirty[i] && (!force || entries[i].isEmpty()))
        return;

    QMutexLocker lock(&mutex);
    if (!keepBrokenFile(i, path))
        return;
    // The new document replaces the old file only once it is complete (FileReplacement), so
    // a failed write leaves the previous layout as it was. A link to a layout file kept
    // elsewhere has that file replaced; a link to anything else is replaced itself, never
    // written through.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcManager) << "cannot make the layout folder" << folder;
        return;
    }
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(false);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Layout"));
    for (const WidgetInfo *info : qAsConst(entries[i])) {
        xml.writeEmptyElement(QStringLiteral("WidgetInfo"));
        xml.writeAttribute(QStringLiteral("Name"), info->name);
        xml.writeAttribute(QStringLiteral("X"), info->x);
        xml.writeAttribute(QStringLiteral("Y"), info->y);
        xml.writeAttribute(QStringLiteral("Z"), info->z);
        xml.writeAttribute(QStringLiteral("H"), info->hidden ? QStringLiteral("true") : QStringLiteral("false"));
        xml.writeAttribute(QStringLiteral("W"), QString::number(info->window));
    }
    xml.writeEmptyElement(QStringLiteral("Background"));
    xml.writeAttribute(QStringLiteral("FileName"), backgrounds[i]);
    // Closing the root by hand: ending the document would add a line break.
    xml.writeEndElement();
    FileReplacement file(QFile::encodeName(path).toStdString());
    file.setFollowLinkToFile(true);
    if (xml.hasError() || !file.replaceWith(bytes.constData(), size_t(bytes.size()))) {
        // Still dirty: the next save (delayed, on a switch or at shutdown) tries again. The
        // failure is said once, not at every try.
        const QString failure = xml.hasError() ? QStringLiteral("could not be written")
                                               : QString::fromStdString(file.failure());
        // Past the rename the file holds the new layout, which the next save writes again.
        const char *outcome = file.failedStep() == FileReplacement::FolderFlush ? "- it is saved again later"
                                                                                : "- the layout stays as it was";
        if (xml.hasError() || file.failureIsNew())
            qCWarning(lcManager).noquote() << "the layout file" << path << failure << outcome;
        else
            qCDebug(lcManager).noquote() << "the layout file" << path << failure;
        return;
    }
    dirty[i] = false;
}

// A layout file that broke off was read only up to the fault; writing the half over it
// would lose the entries after it for good. Before the first save over such a file it is
// kept beside it as "<file>.bad" (or "<file>.bad2", ... when one is there already), so a
// person can still get them back. One that could not be used at all (a pipe, a device,
// a huge file) is not read to be copied: it is moved aside under that name as it is (a
// link as a link). False when it cannot be kept: the file is not replaced.
// Copies the file at `from` (within the layout files' bound) to `to`, whole or not at all.
static bool copyWhole(const QString &from, const QString &to)
{
    QByteArray bytes;
    if (StateFile::read(from, LayoutStore::MaxFileSize, bytes) != StateFile::Read)
        return false;
    FileReplacement copy(QFile::encodeName(to).toStdString());
    if (copy.replaceWith(bytes.constData(), size_t(bytes.size())))
        return true;
    qCWarning(lcManager).noquote() << "the copy" << to << QString::fromStdString(copy.failure());
    return false;
}

bool LayoutStore::keepBrokenFile(int index, const QString &path)
{
    if (broken[index].isEmpty() || QFileInfo(broken[index]) != QFileInfo(path))
        return true;
    const QFileInfo info(path);
    const bool moved = unusable[index];
    if (!moved && (!info.exists() || info.size() == 0)) {
        broken[index].clear();
        return true;
    }
    if (moved && !info.exists() && !info.isSymLink()) {
        broken[index].clear();
        return true;
    }
    for (int n = 1; n <= 100; ++n) {
        const QString copy = path + QStringLiteral(".bad") + (n > 1 ? QString::number(n) : QString());
        if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink())
            continue;
        if (moved ? !QFile::rename(path, copy) : !copyWhole(path, copy))
            break;
        qCWarning(lcManager) << "layout file" << path
                             << (moved ? "could not be used: moved to" : "was not well-formed: kept as") << copy;
        // The move is flushed (a copy is flushed as it is written), so that a crash of the
        // machine does not bring the unusable file back.
        if (moved && !RegularFile::syncFolderOf(QFile::encodeName(path).toStdString()))
            qCWarning(lcManager).noquote() << "the layout file" << path
                                           << "was moved aside, but its folder could not be written to disk:"
                                           << std::strerror(errno);
        broken[index].clear();
        return true;
    }
    qCWarning(lcManager) << "cannot keep the broken layout file" << path << "- it is not replaced";
    return false;
}

void LayoutStore::clear(int orientation)
{
    const int i = half(orientation);
    QMutexLocker lock(&mutex);
    deleteEntries(i);
    dirty[i] = false;
}

bool LayoutStore::load(QString path, int orientation)
{
    const int i = half(orientation);
    clear(i);
    QByteArray bytes;
    QString problem;
    switch (StateFile::read(path, MaxFileSize, bytes, &problem)) {
    case StateFile::Missing:
        return false;
    case StateFile::Unusable:
        // Read as a missing file; the first save moves it aside, not losing it.
        qCWarning(lcManager).noquote() << "layout file" << path << problem << "- the layout starts empty";
        broken[i] = path;
        unusable[i] = true;
        return false;
    case StateFile::Read:
        break;
    }

    QMutexLocker lock(&mutex);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    WidgetsLayoutParser parser(this, i);
    const OutsideXmlResult read = OutsideXmlReader::parse(bytes, &parser, path);
    broken[i] = read ? QString() : path;
    unusable[i] = false;
    if (!read)
        qCWarning(lcManager).noquote() << "layout file" << read.toString()
                                       << "- it is not well-formed; the entries before it are read";
    QT_WARNING_POP
    return true;
}

void LayoutStore::setBackground(QString path, int orientation)
{
    const int i = half(orientation);
    backgrounds[i] = writable(path);
    dirty[i] = true;
}

QString LayoutStore::background()
{
    return backgrounds[currentIndex];
}

bool LayoutStore::isDirty(int orientation) const
{
    return dirty[half(orientation)];
}

int LayoutStore::count(int orientation) const
{
    const int i = half(orientation);
    QMutexLocker lock(&mutex);
    return entries[i].size();
}
