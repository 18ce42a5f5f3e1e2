#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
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
        // A runtime folder of its own (Qt Quick asks for one and warns when there is none).
        const QString runtime = home.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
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

    // The default application directory laid out below `to` with the provider plug-ins
    // its provider list names (`plugins`: their built files) in its providers/ folder and
    // the libraries they link against (`libraries`) at its top, so that a start loads
    // every provider as the Today screen does. False when a file is missing.
    static bool copyAppDir(const QString &source, const QStringList &plugins, const QStringList &libraries,
                           const QString &to)
    {
        copyTree(source, to);
        QDir().mkpath(to + QStringLiteral("/providers"));
        for (const QString &plugin : plugins) {
            if (!QFile::copy(plugin, to + QStringLiteral("/providers/") + QFileInfo(plugin).fileName()))
                return false;
        }
        for (const QString &library : libraries) {
            if (!QFile::copy(library, to + QLatin1Char('/') + QFileInfo(library).fileName()))
                return false;
        }
        return true;
    }

    // A catalogue of `count` widgets w0, w1, … : the clock, dice and drag-lock samples in turn.
    static QByteArray widgetCatalogue(int count)
    {
        static const char *const samples[] = {"clock", "dice", "wlock"};
        QByteArray catalogue = "<Widgets>";
        for (int i = 0; i < count; ++i) {
            const QByteArray sample = samples[i % 3];
            catalogue += "<Widget UniqueId=\"w" + QByteArray::number(i) + "\" Widget=\"objects/" + sample +
                         ".xml\" Icon=\"objects/" + sample + ".icon.xml\"/>";
        }
        return catalogue + "</Widgets>";
    }

    // A layout file that opens the widgets w<first> to w<first + count - 1> of such a
    // catalogue, four a row, `rowHeight` pixels apart.
    static QByteArray widgetLayout(int first, int count, int rowHeight, const char *background)
    {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Layout>";
        for (int i = 0; i < count; ++i) {
            xml += "<WidgetInfo Name=\"w" + QByteArray::number(first + i) + "W\" X=\"" +
                   QByteArray::number(60 + (i % 4) * 40) + "\" Y=\"" + QByteArray::number((i / 4) * rowHeight) +
                   "\" Z=\"0.1\" H=\"false\" W=\"0\"/>";
        }
        return xml + "<Background FileName=\"images/backgrounds/" + background + "\"/></Layout>";
    }

    static bool write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    QTemporaryDir home; // removed with the environment
};
