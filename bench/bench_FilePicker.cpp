// The file picker over a folder of many files: the time from show() until the list is
// drawn once and the window can be closed, and the process's peak memory, for 20,000, 50,000
// and 100,000 files. Each size runs in a process of its own (this program started again
// with "--files N"), in a folder of its own, so each peak is that size's alone; the
// figures say whether the listing grows linearly.

#include "BenchEnvironment.h"
#include "FileSelector.h"
#include "ProcessMemory.h"
#include "RecordingApplication.h"
#include "SystemMetrics.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

int runCase(int files)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    for (int i = 0; i < files; ++i) {
        // Names in no particular order, as a folder's listing gives them.
        QFile f(dir.path() + QStringLiteral("/file%1.txt").arg(qint64(i) * 7919 % files));
        if (!f.open(QIODevice::WriteOnly))
            return 2;
    }
    SystemMetrics::setScreenSize(240, 320);
    RecordingApplication app(QStringLiteral(KESTROX_SOURCE_DIR "/appdir"));
    const long before = peakKiB();
    QElapsedTimer clock;
    qint64 shown = -1;
    FileSelector selector(nullptr);
    QTimer::singleShot(0, &selector, [&] {
        selector.grab(); // the first picture of the list
        shown = clock.elapsed();
        selector.close();
    });
    clock.start();
    selector.show(dir.path(), true, QStringLiteral("*.*"), false, false, QString());
    std::printf("%6d files  shown after %6lld ms  closed after %6lld ms  peak %7ld KiB (%ld before)\n", files,
                static_cast<long long>(shown), static_cast<long long>(clock.elapsed()), peakKiB(), before);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    BenchEnvironment environment;
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int at = arguments.indexOf(QStringLiteral("--files"));
    if (at >= 0)
        return runCase(arguments.value(at + 1).toInt());
    int failures = 0;
    for (int files : {20000, 50000, 100000}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(application.applicationFilePath(), {QStringLiteral("--files"), QString::number(files)});
        if (!child.waitForFinished(10 * 60 * 1000) || child.exitCode() != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
