/*
 * Keeps hashed notes so that a message about an entry of the install folder is shown only once.
 * The constructor loads earlier notes into `before`; isNew hashes the entry's identity with the
 * words, adds the hash to `met`, and says whether it was absent before. save, called once after a
 * run, merges the notes and writes them back.
 */
#include "InstallNotices.h"

#include "FileReplacement.h"
#include "Installer_p.h"
#include "StateFile.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

// A note is 64 hexadecimal digits and a newline.
constexpr int NoteSize = 65;

} // namespace

InstallNotices::InstallNotices(const QString &appPath) : file(appPath + QStringLiteral("uninstall/install.notices"))
{
    QByteArray bytes;
    // Reading at most MaxNotes full lines bounds the file; a failed read leaves no notes.
    if (StateFile::read(file, qint64(MaxNotes) * NoteSize, bytes) != StateFile::Read)
        return;
    for (const QByteArray &line : bytes.split('\n')) {
        // A note must be exactly 64 lower-case hex digits, so the empty piece after the last
        // newline is dropped.
        bool hex = line.size() == NoteSize - 1;
        for (const char c : line)
            hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (hex && !before.contains(line))
            before << line;
    }
}

bool InstallNotices::isNew(const QString &path, const QString &text)
{
    // If stat fails, packageIdentity is empty, so the note then rests on the words alone.
    const QByteArray note = QCryptographicHash::hash((packageIdentity(path) + QLatin1Char('\n') + text).toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex();
    if (!met.contains(note))
        met << note;
    return !before.contains(note);
}

void InstallNotices::save(bool wholeRun)
{
    QList<QByteArray> notes = wholeRun ? QList<QByteArray>() : before;
    for (const QByteArray &note : qAsConst(met)) {
        if (!notes.contains(note))
            notes << note;
    }
    // Notes met this run come last, so trimming from the front drops the oldest first.
    while (notes.size() > MaxNotes)
        notes.removeFirst();
    if (notes == before)
        return;
    const QByteArray bytes = notes.isEmpty() ? QByteArray() : notes.join('\n') + '\n';
    FileReplacement out(QFile::encodeName(file).toStdString());
    out.setRegularOnly(true);
    if (!out.replaceWith(bytes.constData(), size_t(bytes.size())))
        qCWarning(lcInstaller).noquote() << file << QString::fromStdString(out.failure())
                                         << "- what was said of packages that stay in install/ is said again";
}
