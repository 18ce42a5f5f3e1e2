#pragma once

// Targets of a picture save that are no regular file, all within the test's own folder: a
// link to a file, to a FIFO, to a folder or to nothing, or a FIFO itself, made as
// "<folder>/<name>" (what a link names is "<folder>/pointed"). A FIFO has a writer trap, so
// a save that opens it for writing neither hangs the test nor goes unseen. snapshot()
// tells what stands in the folder, to show a refused save left everything as it was and
// left no temporary behind.

#include "FifoTrap.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <memory>

#include <sys/stat.h>

class SaveTarget
{
public:
    // The kinds, as the rows of a table name them.
    static QStringList kinds()
    {
        return {QStringLiteral("link to a file"), QStringLiteral("link to a FIFO"), QStringLiteral("link to a folder"),
                QStringLiteral("dangling link"), QStringLiteral("FIFO")};
    }

    SaveTarget(const QString &folder, const QString &name, const QString &kind)
    {
        const QString target = folder + QLatin1Char('/') + name;
        const QString pointed = folder + QStringLiteral("/pointed");
        if (kind == QLatin1String("FIFO")) {
            trap = std::make_unique<FifoWriterTrap>(target);
            made = trap->isMade();
            return;
        }
        if (kind == QLatin1String("link to a file")) {
            QFile file(pointed);
            made = file.open(QIODevice::WriteOnly) && file.write("kept") == 4;
        } else if (kind == QLatin1String("link to a FIFO")) {
            trap = std::make_unique<FifoWriterTrap>(pointed);
            made = trap->isMade();
        } else if (kind == QLatin1String("link to a folder")) {
            made = QDir().mkdir(pointed);
        } else {
            made = kind == QLatin1String("dangling link");
        }
        made = made && QFile::link(QStringLiteral("pointed"), target);
    }

    bool isMade() const { return made; }
    // Nothing was written into a FIFO (final once it returned).
    bool fifoUnwritten()
    {
        if (!trap)
            return true;
        trap->finish();
        return !trap->sprung();
    }

    // Each entry of `folder` with what it is: "file:<contents>", "link:<what it names>",
    // "fifo", "folder" (with its entries) or "other".
    static QMap<QString, QString> snapshot(const QString &folder)
    {
        QMap<QString, QString> entries;
        const QDir dir(folder);
        for (const QString &name :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            const QString path = dir.filePath(name);
            struct stat st;
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            QString &what = entries[name];
            if (S_ISLNK(st.st_mode)) {
                what = QStringLiteral("link:") + QFile::symLinkTarget(path);
            } else if (S_ISFIFO(st.st_mode)) {
                what = QStringLiteral("fifo");
            } else if (S_ISDIR(st.st_mode)) {
                what = QStringLiteral("folder:") + QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                        | QDir::NoDotAndDotDot)
                                                       .join(QLatin1Char(','));
            } else if (S_ISREG(st.st_mode)) {
                QFile file(path);
                what = QStringLiteral("file:")
                    + QString::fromLatin1((file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()).toBase64());
            } else {
                what = QStringLiteral("other");
            }
        }
        return entries;
    }

private:
    std::unique_ptr<FifoWriterTrap> trap;
    bool made = false;
};
