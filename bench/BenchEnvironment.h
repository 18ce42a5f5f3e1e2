#pragma once

#include <QFile>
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

    QTemporaryDir home; // removed with the environment
};
