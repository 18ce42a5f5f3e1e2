#pragma once

// What the fuzz entry functions share: one offscreen application for the whole run, a
// private folder that stands for the application directory, and writing an input into a
// file there (replaced whole, as the readers find it on a device).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace FuzzSupport {

// The application; made on first use with the offscreen platform and no arguments.
inline QApplication &application()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("KESTRO_MESSAGEBOX_SINK", "1");
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
        QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        // The readers say once per bad file what they skipped: millions of lines here.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return new QApplication(argc, argv); // lives for the whole run
    }();
    return *app;
}

// The folder of this run, ending in "/".
inline const QString &folder()
{
    static QTemporaryDir dir; // removed at exit
    static const QString path = dir.path() + QLatin1Char('/');
    return path;
}

// Writes the input to `name` under folder() (sub-folders are made); returns the full path.
inline QString write(const QString &name, const std::uint8_t *data, std::size_t size)
{
    const QString path = folder() + name;
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
        file.commit();
    }
    return path;
}

} // namespace FuzzSupport
