#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// Lets a benchmark program run stand-alone: no screen, message boxes recorded instead of
// shown, and settings and device state in a temporary folder of its own, so a run never
// touches a person's files. Make it before the QApplication.
class BenchEnvironment
{
public:
    BenchEnvironment()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("KESTRO_MESSAGEBOX_SINK", "1");
        qputenv("KESTRO_DEVICE_DIR", QFile::encodeName(home.path() + QStringLiteral("/device")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    }

    // Copies the files below `from` to the same places below `to`.
    static void copyTree(const QString &from, const QString &to)
    {
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = to + file.mid(from.size());
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile::copy(file, target);
        }
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    QTemporaryDir home; // removed with the environment
};
