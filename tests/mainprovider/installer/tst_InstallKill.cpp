#include "ClockRounds.h"
#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerFixture.h"
#include "MessageBoxes.h"
#include "PlatformTypes.h"
#include "ProviderRecord.h"
#include "WidgetPackage.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

// The installer killed at random moments (SIGKILL), in forked children, and what the next
// start makes of it; after each round the catalogue, the records and the files must agree
// (ClockRounds::inconsistencies).
//  - killedAnywhere: a child installs version 1 of a widget and upgrades it to version 2
//    (every other round with ForceUninstall), killed somewhere along the way.
//  - failingUpgradeKilledAnywhere: version 1 is installed; a forced upgrade that fails at
//    its last step (the catalogue cannot be written) and rolls back is killed anywhere, in
//    its roll-back too; afterwards the directory is exactly as before the upgrade.
//  - doubleKills: a forced upgrade (every other round the failing one) is killed, then the
//    start's recovery is killed in turn, then the next start recovers.
// The rounds come from KESTROX_INSTALL_KILLS, KESTROX_INSTALL_ROLLBACK_KILLS and
// KESTROX_INSTALL_DOUBLE_KILLS: 60, 40 and 40 in the ordinary run (each round forks this
// process), 2000, 1000 and 1000 in the soak run; for the 300 of the installer's acceptance
// run e.g. `KESTROX_INSTALL_DOUBLE_KILLS=300 ctest -R tst_InstallKill$`. The random
// generator's seed is printed and taken from KESTROX_INSTALL_KILL_SEED when set, so a
// failing run can be repeated (as far as the machine's timing allows).
class tst_InstallKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedAnywhere();
    void failingUpgradeKilledAnywhere();
    void doubleKills();

private:
    // Installs version 1, then upgrades it to version 2; the child's whole work.
    bool installBoth(bool force);
    // Runs `work` in a child, killing it after `delay` nanoseconds (never when negative);
    // returns whether the kill ended it before it was done. `finished`: it ended by itself
    // and `work` said true.
    bool runChild(const std::function<bool()> &work, qint64 delay, bool *finished);
    // The consistency of the directory after the start's recovery; empty when all agree.
    QStringList inconsistencies(bool force) { return ClockRounds::inconsistencies(fx, base, force); }
    // Version 1 with the file objects/clock/data installed, and the way to the catalogue
    // blocked, for the failing forced upgrade.
    bool setUpFailingUpgrade();
    // The rounds an environment variable asks for, or `ordinary`.
    static int rounds(const char *variable, int ordinary);

    // A fresh application directory with the person's own files and the packages.
    bool setUpDirectory();

    InstallerFixture fx;
    // The packages of ClockRounds::Package, in its order.
    QByteArray packageBytes[ClockRounds::PackageCount];
    QString packages[ClockRounds::PackageCount];
    QMap<QString, QByteArray> base;
    quint32 seed = 0;
};

void tst_InstallKill::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KestroXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_InstallKill"));
    QVERIFY(MessageBoxes::sinkActive());
    for (int i = 0; i < ClockRounds::PackageCount; ++i)
        packageBytes[i] = ClockRounds::packageBytes(ClockRounds::Package(i));
    bool given = false;
    seed = quint32(qEnvironmentVariable("KESTROX_INSTALL_KILL_SEED").toULong(&given));
    if (!given)
        seed = QRandomGenerator::global()->generate();
    qInfo("seed %u (KESTROX_INSTALL_KILL_SEED=%u repeats it)", seed, seed);
}

int tst_InstallKill::rounds(const char *variable, int ordinary)
{
    return qEnvironmentVariableIsSet(variable) ? qEnvironmentVariableIntValue(variable) : ordinary;
}

bool tst_InstallKill::setUpDirectory()
{
    return ClockRounds::setUpDirectory(fx, packageBytes, packages, base);
}


bool tst_InstallKill::installBoth(bool force)
{
    return ClockRounds::installOne(packages[0]) && ClockRounds::installOne(packages[force ? 2 : 1]);
}

bool tst_InstallKill::setUpFailingUpgrade()
{
    if (!setUpDirectory() || !ClockRounds::installOne(packages[3]))
        return false;
    return QDir().mkpath(fx.path(QStringLiteral("widgets.tmp")));
}

bool tst_InstallKill::runChild(const std::function<bool()> &work, qint64 delay, bool *finished)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(work() ? 0 : 2);
    if (delay >= 0) {
        const timespec pause{time_t(delay / 1000000000), long(delay % 1000000000)};
        nanosleep(&pause, nullptr);
        ::kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    *finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void tst_InstallKill::killedAnywhere()
{
    const int kills = rounds("KESTROX_INSTALL_KILLS", 60);
    QRandomGenerator random(seed);

    // How long a child runs when nobody kills it: the kills fall across that time.
    qint64 span = 0;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(setUpDirectory());
        QElapsedTimer timer;
        timer.start();
        bool finished = false;
        const bool force = i % 2;
        runChild([this, force] { return installBoth(force); }, -1, &finished);
        span = std::max(span, timer.nsecsElapsed());
        QVERIFY(finished);
    }
    const qint64 longest = span * 2;

    int interrupted = 0;
    for (int round = 0; round < kills; ++round) {
        const bool force = round % 2;
        QVERIFY(setUpDirectory());

        const qint64 delay = qint64(random.bounded(double(span)));
        bool finished = false;
        if (runChild([this, force] { return installBoth(force); }, delay, &finished)) {
            ++interrupted;
            span = std::min(longest, span + span / 20);
        } else {
            QVERIFY2(finished, "the child failed to install");
            span = std::max<qint64>(span - span / 10, 1000);
        }

        recoverInterruptedInstall(); // as the next start does
        const QStringList problems = inconsistencies(force);
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("seed %1, kill %2 after %3 us: ").arg(seed).arg(round).arg(delay / 1000)
                                                + problems.join(QStringLiteral("; "))));
    }
    fx.tearDown();
    qInfo("%d kills, %d of them before the installs ended", kills, interrupted);
    QVERIFY(kills == 0 || interrupted > 0);
}

void tst_InstallKill::failingUpgradeKilledAnywhere()
{
    const int kills = rounds("KESTROX_INSTALL_ROLLBACK_KILLS", 40);
    QRandomGenerator random(seed + 1);
    auto upgrade = [this] { return !ClockRounds::installOne(packages[4]); }; // it fails, and rolls back
    QElapsedTimer elapsed;
    elapsed.start();

    qint64 span = 0;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(setUpFailingUpgrade());
        QElapsedTimer timer;
        timer.start();
        bool finished = false;
        runChild(upgrade, -1, &finished);
        span = std::max(span, timer.nsecsElapsed());
        QVERIFY2(finished, "the upgrade did not fail as it should");
    }
    const qint64 longest = span * 2;

    int interrupted = 0;
    for (int round = 0; round < kills; ++round) {
        QVERIFY(setUpFailingUpgrade());
        const QMap<QString, QByteArray> before = fx.snapshot();
        const qint64 delay = qint64(random.bounded(double(span)));
        bool finished = false;
        if (runChild(upgrade, delay, &finished)) {
            ++interrupted;
            span = std::min(longest, span + span / 20);
        } else {
            QVERIFY2(finished, "the upgrade did not fail as it should");
            span = std::max<qint64>(span - span / 10, 1000);
        }
        recoverInterruptedInstall();
        const QStringList problems = InstallerFixture::differences(before, fx.snapshot());
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("seed %1, kill %2 after %3 us: ").arg(seed).arg(round).arg(delay / 1000)
                                                + problems.join(QStringLiteral(", "))));
    }
    fx.tearDown();
    qInfo("failing forced upgrades: %d runs, %d killed before they ended, %d passed, %lld s, seed %u", kills,
          interrupted, kills, elapsed.elapsed() / 1000, seed);
    QVERIFY(kills == 0 || interrupted > 0);
}

void tst_InstallKill::doubleKills()
{
    const int kills = rounds("KESTROX_INSTALL_DOUBLE_KILLS", 40);
    QRandomGenerator random(seed + 2);
    QElapsedTimer elapsed;
    elapsed.start();
    auto recovery = [] {
        recoverInterruptedInstall();
        return true;
    };
    // Round by round, a forced upgrade that succeeds or one that fails and rolls back.
    auto prepare = [this](bool failing) { return failing ? setUpFailingUpgrade() : setUpDirectory() && ClockRounds::installOne(packages[0]); };
    auto upgrade = [this](bool failing) {
        return [this, failing] { return ClockRounds::installOne(packages[failing ? 4 : 2]) != failing; };
    };

    // How long an upgrade and a recovery of one killed at random run: the kills fall
    // across those times.
    qint64 span = 0;
    qint64 recoverySpan = 0;
    for (int i = 0; i < 4; ++i) {
        const bool failing = i % 2;
        QVERIFY(prepare(failing));
        QElapsedTimer timer;
        timer.start();
        bool finished = false;
        runChild(upgrade(failing), -1, &finished);
        span = std::max(span, timer.nsecsElapsed());
        QVERIFY(finished);
    }
    for (int i = 0; i < 4; ++i) {
        const bool failing = i % 2;
        QVERIFY(prepare(failing));
        bool finished = false;
        runChild(upgrade(failing), qint64(random.bounded(double(span))), &finished);
        QElapsedTimer timer;
        timer.start();
        runChild(recovery, -1, &finished);
        recoverySpan = std::max(recoverySpan, timer.nsecsElapsed());
        QVERIFY(finished);
    }

    const qint64 longestRecovery = recoverySpan * 2;
    int first = 0;
    int both = 0;
    for (int round = 0; round < kills; ++round) {
        const bool failing = round % 2;
        QVERIFY(prepare(failing));
        const QMap<QString, QByteArray> before = fx.snapshot();
        const qint64 delay = qint64(random.bounded(double(span)));
        const qint64 recoveryDelay = qint64(random.bounded(double(recoverySpan)));
        bool finished = false;
        const bool killed = runChild(upgrade(failing), delay, &finished);
        first += killed;
        if (killed) {
            // A recovery that ended before its kill narrows the span a little, one killed
            // widens it: the kills keep falling inside recoveries.
            if (runChild(recovery, recoveryDelay, &finished)) {
                ++both;
                recoverySpan = std::min(longestRecovery, recoverySpan + recoverySpan / 20);
            } else {
                recoverySpan = std::max<qint64>(recoverySpan - recoverySpan / 10, 1000);
            }
        }
        recoverInterruptedInstall();

        QStringList problems;
        if (failing) {
            problems = InstallerFixture::differences(before, fx.snapshot());
        } else {
            problems = inconsistencies(true);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("seed %1, round %2, upgrade killed after %3 us, recovery after "
                                                               "%4 us: ").arg(seed).arg(round).arg(delay / 1000).arg(recoveryDelay / 1000)
                                                + problems.join(QStringLiteral("; "))));
    }
    fx.tearDown();
    qInfo("double kills: %d runs, %d upgrades killed, %d of their recoveries killed too, %d passed, %lld s, seed %u",
          kills, first, both, kills, elapsed.elapsed() / 1000, seed);
    QVERIFY(kills == 0 || both > 0);
}

QTEST_MAIN(tst_InstallKill)
#include "tst_InstallKill.moc"
