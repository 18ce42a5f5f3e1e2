#include "DeviceFolder.h"
#include "KSMainProvider.h"
#include "LayoutStore.h"
#include "Registry.h"
#include "SettingsFile.h"
#include "SettingsStore.h"
#include "WidgetInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Stored files survive a writer killed at any moment. A child process rewrites a large
// layout file (through the layout store), the device registry (through the platform's
// atomic write) and the settings file (through the main provider's settings store) over
// and over, each time switching the whole content between two versions; it is killed
// with SIGKILL at 200 random moments. After each kill every file parses and holds one of
// the two versions complete. Each writer begins as the engine does, with the start that
// settles what a write cut short left; after the last kill, one more start and write leave
// no temporary and no further name of a file behind. The moments are random on purpose and
// nothing here asserts how long anything takes.
class tst_CrashSafeWrites : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedWriterNeverTearsAFile();

private:
    static QString version(int v) { return v ? QStringLiteral("B") : QStringLiteral("A"); }
    void writeAll(int v);
    [[noreturn]] void writeForEver(int readyFd);
    // Which version the files hold ("A" or "B" each), or a description of what is wrong.
    QString layoutVersion();
    QString registryVersion();
    QString settingsVersion();
    // What writes cut short left beside the files.
    QStringList leftovers() const;

    QTemporaryDir dir;
    QString layoutPath;
    KSMainProvider provider; // only its settings store is used
    qint64 cycleUs = 0;
    static constexpr int Entries = 2000;
};

void tst_CrashSafeWrites::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QVERIFY(dir.isValid());
    qputenv("KESTRO_DEVICE_DIR", dir.filePath(QStringLiteral("device")).toLocal8Bit());
    DeviceFolder::reset();
    layoutPath = dir.filePath(QStringLiteral("layouts/LayoutP0.xml"));
    // The settings folder is this test's own but outlives a run: a run ended in the middle
    // (a time-out, a machine stopped) can leave a temporary whose write the start cannot
    // prove, and so leaves alone. What this run leaves is checked at its end.
    const QFileInfo settingsFile(QSettings().fileName());
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    for (const QString &name : settingsFile.dir().entryList(all)) {
        if (name.startsWith(settingsFile.fileName()) && name != settingsFile.fileName())
            QVERIFY2(settingsFile.dir().remove(name), qPrintable(name));
    }
    QSettings().clear();
    // How long one complete version takes on this machine now, however slow a loaded or
    // instrumented build makes it: the kills are spread over that time.
    QElapsedTimer cycle;
    cycle.start();
    writeAll(0);
    cycleUs = qBound<qint64>(1000, cycle.nsecsElapsed() / 1000, 10000000);
    QCOMPARE(layoutVersion(), QStringLiteral("A"));
    QCOMPARE(registryVersion(), QStringLiteral("A"));
    QCOMPARE(settingsVersion(), QStringLiteral("A"));
}

// One complete version of all three files: every layout entry, one large registry value
// and one large setting carry the version's letter.
void tst_CrashSafeWrites::writeAll(int v)
{
    const QString letter = version(v);
    LayoutStore store;
    for (int i = 0; i < Entries; ++i)
        store.add(QStringLiteral("widget%1W").arg(i), letter, QString::number(i), QStringLiteral("0.5"), i % 3);
    store.save(layoutPath, true);

    const std::string big(64 * 1024, letter.at(0).toLatin1());
    Registry::setString(Registry::HKEY_LOCAL_MACHINE, "Software\\KestroX\\Soak", "Big", big);
    Registry::setString(Registry::HKEY_LOCAL_MACHINE, "Software\\KestroX\\Soak", "Version", letter.toStdString());

    SettingsStore *settings = provider.sharedSettings();
    settings->setConfig(QStringLiteral("main"), QStringLiteral("big"), QString(64 * 1024, letter.at(0)));
    settings->setConfig(QStringLiteral("main"), QStringLiteral("version"), letter);
}

void tst_CrashSafeWrites::writeForEver(int readyFd)
{
    const char ready = 1;
    const ssize_t n = ::write(readyFd, &ready, 1);
    (void)n;
    for (int v = 1;; v = 1 - v)
        writeAll(v);
}

QString tst_CrashSafeWrites::layoutVersion()
{
    LayoutStore store;
    if (!store.load(layoutPath))
        return QStringLiteral("layout unreadable");
    if (store.count() != Entries)
        return QStringLiteral("layout with %1 entries").arg(store.count());
    QSet<QString> letters;
    for (const WidgetInfo &info : store.snapshot())
        letters << info.x;
    return letters.size() == 1 ? *letters.begin() : QStringLiteral("layout mixing versions");
}

QString tst_CrashSafeWrites::registryVersion()
{
    Registry::Value big;
    Registry::Value version;
    if (!Registry::value(Registry::HKEY_LOCAL_MACHINE, "Software\\KestroX\\Soak", "Big", big)
        || !Registry::value(Registry::HKEY_LOCAL_MACHINE, "Software\\KestroX\\Soak", "Version", version))
        return QStringLiteral("registry values missing");
    const QString letter = QString::fromStdString(version.string);
    // Big and Version are written one after the other: between the two the file holds the
    // new Big with the old Version, which is a complete file too.
    const std::string bigA(64 * 1024, 'A');
    const std::string bigB(64 * 1024, 'B');
    if (big.string != bigA && big.string != bigB)
        return QStringLiteral("registry value torn (%1 bytes)").arg(big.string.size());
    return letter == QLatin1String("A") || letter == QLatin1String("B") ? letter : QStringLiteral("registry torn");
}

QString tst_CrashSafeWrites::settingsVersion()
{
    // A fresh reader of the file, as the next start of the engine would be.
    QSettings settings(QSettings().fileName(), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("settings unreadable");
    const QString big = settings.value(QStringLiteral("main/big")).toString();
    const QString letter = settings.value(QStringLiteral("main/version")).toString().mid(1);
    if (big != QLatin1Char('4') + QString(64 * 1024, QLatin1Char('A'))
        && big != QLatin1Char('4') + QString(64 * 1024, QLatin1Char('B')))
        return QStringLiteral("setting torn (%1 characters)").arg(big.size());
    return letter == QLatin1String("A") || letter == QLatin1String("B") ? letter : QStringLiteral("settings torn");
}

void tst_CrashSafeWrites::killedWriterNeverTearsAFile()
{
    QSet<QString> seen;
    for (int round = 0; round < 200; ++round) {
        int ready[2];
        QCOMPARE(::pipe2(ready, O_CLOEXEC), 0);
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The writer ends with the test, however the test ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(1);
            ::close(ready[0]);
            const SettingsFile start;
            DeviceFolder::reset();
            writeForEver(ready[1]);
        }
        ::close(ready[1]);
        // The writer says it is ready once its start is done; a writer that never does is
        // killed (a bound for a hang, far beyond a start on a loaded machine).
        struct pollfd started{ready[0], POLLIN, 0};
        const int answered = ::poll(&started, 1, 120000);
        char byte = 0;
        if (answered != 1 || ::read(ready[0], &byte, 1) != 1) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            ::close(ready[0]);
            QFAIL(qPrintable(QStringLiteral("writer %1 did not say it was ready").arg(round)));
        }
        // A random moment within the first one and a half versions the writer makes.
        ::usleep(static_cast<useconds_t>(QRandomGenerator::global()->bounded(static_cast<quint32>(cycleUs * 3 / 2))));
        QCOMPARE(::kill(child, SIGKILL), 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        ::close(ready[0]); // only now: an earlier close could end the writer by SIGPIPE
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGKILL);

        const QString layout = layoutVersion();
        const QString registry = registryVersion();
        const QString settings = settingsVersion();
        QVERIFY2(layout == QLatin1String("A") || layout == QLatin1String("B"), qPrintable(layout));
        QVERIFY2(registry == QLatin1String("A") || registry == QLatin1String("B"), qPrintable(registry));
        QVERIFY2(settings == QLatin1String("A") || settings == QLatin1String("B"), qPrintable(settings));
        seen << layout << registry << settings;
    }
    // The kills landed on both sides of a rewrite, not always before or after it.
    QVERIFY(seen.contains(QStringLiteral("A")));
    QVERIFY(seen.contains(QStringLiteral("B")));

    {
        const SettingsFile start;
        DeviceFolder::reset();
        writeAll(0);
    }
    const QStringList left = leftovers();
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left: ") + left.join(QStringLiteral(", "))));
    QCOMPARE(settingsVersion(), QStringLiteral("A"));
}

QStringList tst_CrashSafeWrites::leftovers() const
{
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    QStringList found;
    for (const QString &name : QDir(QFileInfo(layoutPath).absolutePath()).entryList(all)) {
        if (name != QLatin1String("LayoutP0.xml"))
            found << QStringLiteral("layouts/") + name;
    }
    for (const QString &name : QDir(dir.filePath(QStringLiteral("device"))).entryList(all)) {
        if (name.contains(QLatin1String(".tmp")))
            found << QStringLiteral("device/") + name;
    }
    const QFileInfo settings(QSettings().fileName());
    for (const QString &name : settings.dir().entryList(all)) {
        if (name.startsWith(settings.fileName()) && name != settings.fileName())
            found << name;
    }
    return found;
}

QTEST_GUILESS_MAIN(tst_CrashSafeWrites)
#include "tst_CrashSafeWrites.moc"
