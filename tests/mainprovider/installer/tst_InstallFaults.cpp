#include "ClockRounds.h"
#include "fixtures/FaultShim.h"
#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerFixture.h"
#include "MessageBoxes.h"
#include "PlatformTypes.h"
#include "ProviderRecord.h"
#include "WidgetPackage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

// One fault at a time, injected by a preloaded library (fixtures/FaultShim.cpp) at the Nth
// file-changing call of an operation on the clock widget (ClockRounds): an install, an
// upgrade, a forced upgrade, a forced upgrade that fails at its last step and rolls back,
// an uninstall, and the next start's recovery of a forced upgrade killed just before its
// commit (a roll-back) or just after it (a finish). The fault is EIO on that call alone, a
// full disk (ENOSPC) from that call on, or SIGKILL there. Each run is a forked child; then
// this process, as the next start, recovers with the disk whole again. A run is
//  - unreported when the operation said nothing (a success without a text) though what it
//    left is not what its success means (the widget wholly there in its new version, or
//    gone after an uninstall, the other widgets' files and settings untouched, no work of
//    the installer left for the next start), or failed without a text;
//  - inconsistent when, after the next start, the directory is not as ClockRounds wants
//    it (exactly as before for the failing upgrade and the roll-back, the new version for
//    the finish), or the other widgets' or the application's settings are gone.
// Every row must end with neither, and every run must hit its fault where it was set (a
// full disk after the last call that takes room is the one fault that changes nothing)
// and end by its report or the shim's kill, not by a crash or a sanitizer's error. The
// ordinary run tries a few calls of each row, chosen by the seed;
// KESTROX_INSTALL_FAULTS=all (the soak run) tries every call, and a number tries that many.
// The seed is printed and taken from KESTROX_INSTALL_FAULT_SEED when set.
// namedFaults pins the faults of the table that were once unreported or left the widget
// broken, each at its call found by what the call does, for the ordinary run.
class tst_InstallFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void faultTable_data();
    void faultTable();
    void namedFaults_data();
    void namedFaults();

public:
    enum Scenario { Install, Upgrade, ForcedUpgrade, FailingForcedUpgrade, Uninstall, RecoveryRollBack, RecoveryFinish };
    // As the shim numbers them.
    enum Fault { Count = 0, EioOnce = 1, FullFrom = 2, KillAt = 3 };

private:
    struct Outcome
    {
        bool killed = false;   // by the shim's SIGKILL
        bool reported = false; // the child ran to its end and wrote what follows
        QString ending;        // how the child ended when it neither reported nor was killed
        bool result = false;
        bool fired = false;
        long calls = 0;
        long lastRoomCall = 0; // the last call that took room on the disk
        QString error;
        QStringList trace;
    };

    bool setUpDirectory();
    // The directory as the scenario starts from; `before` is what a failing or rolled-back
    // operation must leave.
    bool prepare(Scenario scenario);
    bool operation(Scenario scenario);
    // Runs the operation in a child with the shim armed at `call` with `fault`, and killed
    // at `killAt` when that is not 0.
    Outcome runChild(Scenario scenario, long call, int fault, bool withTrace, long killAt = 0);
    // Whether the operation said that something is left to do: a failure or a success
    // with a text, or a recovery that keeps its journal (the next install says so).
    bool said(Scenario scenario, const Outcome &outcome) const;
    // What the operation's own outcome hides; empty when it said what went wrong or its
    // success is whole.
    QStringList unreported(Scenario scenario, const Outcome &outcome);
    // How the directory stands after the next start; empty when consistent.
    QStringList inconsistent(Scenario scenario);
    QStringList settingsLost();
    // The calls of the operation without a fault, one line each ("number kind path"), and
    // the number of the last one that took room on the disk; of the table's scenarios kept
    // once made.
    QStringList countRun(Scenario scenario, long *lastRoomCall = nullptr);
    QStringList callsOf(Scenario scenario, long *lastRoomCall = nullptr);
    // The number of the last call (after `after`, the first) whose kind and path match.
    static long callMatching(const QStringList &lines, const QString &pattern, long after = 0);

    InstallerFixture fx;
    QByteArray packageBytes[ClockRounds::PackageCount];
    QString packages[ClockRounds::PackageCount];
    QMap<QString, QByteArray> base;
    QMap<QString, QByteArray> before;
    QHash<int, QStringList> traces;
    QHash<int, long> lastRoomCalls;
    long commitCall = 0;
    long recoveryStart = 0; // the call of the forced upgrade the recoveries start from

    quint32 seed = 0;
    int sample = 5; // calls per row; 0 for every call
    int totalRuns = 0;
    int totalFaults = 0;
    int totalInconsistent = 0;
    int totalUnreported = 0;

    void (*arm)(long, int, int) = nullptr;
    void (*killAt)(long) = nullptr;
    void (*disarm)() = nullptr;
    long (*calls)() = nullptr;
    long (*lastRoom)() = nullptr;
    int (*fired)() = nullptr;
    const char *(*traced)() = nullptr;
};

namespace {

const char *const ScenarioNames[] = {"install", "upgrade", "forced upgrade", "failing forced upgrade", "uninstall",
                                     "recovery of a roll-back", "recovery of a finish"};
const char *const FaultNames[] = {"count", "EIO once", "ENOSPC from there on", "kill"};

template<typename Function>
Function shimFunction(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

void tst_InstallFaults::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KestroXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_InstallFaults"));
    QVERIFY(MessageBoxes::sinkActive());
    arm = shimFunction<void (*)(long, int, int)>("kestroxFaultArm");
    killAt = shimFunction<void (*)(long)>("kestroxFaultKillAt");
    disarm = shimFunction<void (*)()>("kestroxFaultDisarm");
    calls = shimFunction<long (*)()>("kestroxFaultCalls");
    lastRoom = shimFunction<long (*)()>("kestroxFaultLastRoomCall");
    fired = shimFunction<int (*)()>("kestroxFaultFired");
    traced = shimFunction<const char *(*)()>("kestroxFaultTrace");
    QVERIFY(arm && killAt && disarm && calls && lastRoom && fired && traced);
    for (int i = 0; i < ClockRounds::PackageCount; ++i)
        packageBytes[i] = ClockRounds::packageBytes(ClockRounds::Package(i));

    const QString faults = qEnvironmentVariable("KESTROX_INSTALL_FAULTS");
    sample = faults == QLatin1String("all") ? 0 : faults.isEmpty() ? 5 : std::max(1, faults.toInt());
    bool given = false;
    seed = quint32(qEnvironmentVariable("KESTROX_INSTALL_FAULT_SEED").toULong(&given));
    if (!given)
        seed = QRandomGenerator::global()->generate();
    qInfo("seed %u (KESTROX_INSTALL_FAULT_SEED=%u repeats it), %s", seed, seed,
          sample ? qPrintable(QStringLiteral("%1 calls of each row").arg(sample)) : "every call of each row");

    // The recoveries start from a forced upgrade killed at the write of its commit, or
    // just after it.
    const QStringList forced = callsOf(ForcedUpgrade);
    commitCall = callMatching(forced, QStringLiteral("^write \\S*/uninstall/install\\.journal \"commit"));
    QVERIFY2(commitCall > 0, qPrintable(forced.join(QLatin1Char('\n'))));
}

void tst_InstallFaults::cleanupTestCase()
{
    fx.tearDown();
    qInfo("fault table: %d runs, %d faults, %d inconsistent, %d unreported, seed %u", totalRuns, totalFaults,
          totalInconsistent, totalUnreported, seed);
}

bool tst_InstallFaults::setUpDirectory()
{
    if (!ClockRounds::setUpDirectory(fx, packageBytes, packages, base))
        return false;
    QSettings settings;
    settings.clear();
    settings.setValue(QStringLiteral("main/keep"), 1);
    settings.setValue(QStringLiteral("old/keep"), 1);
    settings.setValue(QStringLiteral("clock/mine"), 1);
    settings.sync();
    return settings.status() == QSettings::NoError;
}


bool tst_InstallFaults::prepare(Scenario scenario)
{
    if (!setUpDirectory())
        return false;
    if (scenario == FailingForcedUpgrade) {
        // The way to the catalogue is blocked: the upgrade fails at its last step.
        if (!ClockRounds::installOne(packages[ClockRounds::Version1WithData]) || !QDir().mkpath(fx.path(QStringLiteral("widgets.tmp"))))
            return false;
    } else if (scenario != Install && !ClockRounds::installOne(packages[ClockRounds::Version1])) {
        return false;
    }
    before = fx.snapshot();
    if (scenario == RecoveryRollBack || scenario == RecoveryFinish) {
        const long start = recoveryStart ? recoveryStart : commitCall + (scenario == RecoveryFinish ? 1 : 0);
        return runChild(ForcedUpgrade, start, KillAt, false).killed;
    }
    return true;
}

bool tst_InstallFaults::operation(Scenario scenario)
{
    switch (scenario) {
    case Install:
        return ClockRounds::installOne(packages[ClockRounds::Version1]);
    case Upgrade:
        return ClockRounds::installOne(packages[ClockRounds::Version2]);
    case ForcedUpgrade:
        return ClockRounds::installOne(packages[ClockRounds::Forced2]);
    case FailingForcedUpgrade:
        return ClockRounds::installOne(packages[ClockRounds::Forced2WithFolder]);
    case Uninstall:
        return uninstallWidget(QStringLiteral("clock"));
    default:
        recoverInterruptedInstall();
        return true;
    }
}

tst_InstallFaults::Outcome tst_InstallFaults::runChild(Scenario scenario, long call, int fault, bool withTrace, long kill)
{
    Outcome outcome;
    int channel[2];
    if (::pipe(channel) != 0)
        return outcome;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return outcome;
    if (child == 0) {
        ::close(channel[0]);
        arm(call, fault, withTrace ? 1 : 0);
        killAt(kill);
        const bool result = operation(scenario);
        disarm();
        const QByteArray report = QByteArray::number(result ? 1 : 0) + ' ' + QByteArray::number(fired()) + ' '
            + QByteArray::number(qlonglong(calls())) + ' ' + QByteArray::number(qlonglong(lastRoom())) + '\n'
            + installerLastError().toUtf8() + '\0' + traced();
        _exit(writeAll(channel[1], report) ? 0 : 3);
    }
    ::close(channel[1]);
    QByteArray report;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        report.append(buffer, int(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (outcome.killed)
        return outcome;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.ending = WIFSIGNALED(status) ? QStringLiteral("died of signal %1").arg(WTERMSIG(status))
                                             : QStringLiteral("exited with status %1").arg(WEXITSTATUS(status));
        return outcome;
    }
    outcome.reported = true;
    const int end = report.indexOf('\n');
    const QList<QByteArray> head = report.left(end).split(' ');
    const int zero = report.indexOf('\0', end);
    outcome.result = head.value(0) == "1";
    outcome.fired = head.value(1) == "1";
    outcome.calls = head.value(2).toLong();
    outcome.lastRoomCall = head.value(3).toLong();
    outcome.error = QString::fromUtf8(report.mid(end + 1, zero - end - 1));
    outcome.trace = QString::fromUtf8(report.mid(zero + 1)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return outcome;
}

QStringList tst_InstallFaults::countRun(Scenario scenario, long *lastRoomCall)
{
    if (!prepare(scenario))
        return QStringList();
    const Outcome outcome = runChild(scenario, 0, Count, true);
    const bool failing = scenario == FailingForcedUpgrade;
    if (outcome.result == failing || outcome.error.isEmpty() == failing || outcome.trace.isEmpty()) {
        qWarning("The %s without a fault did not go as it should: %s", ScenarioNames[scenario],
                 qPrintable(outcome.reported ? outcome.error : outcome.ending));
        return QStringList();
    }
    if (lastRoomCall)
        *lastRoomCall = outcome.lastRoomCall;
    return outcome.trace;
}

QStringList tst_InstallFaults::callsOf(Scenario scenario, long *lastRoomCall)
{
    if (!traces.contains(scenario)) {
        long last = 0;
        traces.insert(scenario, countRun(scenario, &last));
        lastRoomCalls.insert(scenario, last);
    }
    if (lastRoomCall)
        *lastRoomCall = lastRoomCalls.value(scenario);
    return traces.value(scenario);
}

long tst_InstallFaults::callMatching(const QStringList &lines, const QString &pattern, long after)
{
    const QRegularExpression expression(pattern);
    long found = 0;
    for (const QString &line : lines) {
        const long number = line.section(QLatin1Char(' '), 0, 0).toLong();
        if (number > after && expression.match(line.section(QLatin1Char(' '), 1)).hasMatch()) {
            found = number;
            if (after > 0)
                break;
        }
    }
    return found;
}

QStringList tst_InstallFaults::settingsLost()
{
    QSettings settings;
    settings.sync();
    QStringList lost;
    for (const char *key : {"main/keep", "old/keep"}) {
        if (!settings.contains(QLatin1String(key)))
            lost << QStringLiteral("the setting %1 is lost").arg(QLatin1String(key));
    }
    return lost;
}

bool tst_InstallFaults::said(Scenario scenario, const Outcome &outcome) const
{
    if (scenario == RecoveryRollBack || scenario == RecoveryFinish)
        return QFileInfo::exists(fx.path(QStringLiteral("uninstall/install.journal")));
    return !outcome.error.isEmpty();
}

QStringList tst_InstallFaults::unreported(Scenario scenario, const Outcome &outcome)
{
    if (outcome.killed)
        return QStringList();
    if (!outcome.result && outcome.error.isEmpty())
        return {QStringLiteral("failed without a word")};
    if (said(scenario, outcome))
        return QStringList();
    const QFileInfo journal(fx.path(QStringLiteral("uninstall/install.journal")));
    if (scenario == FailingForcedUpgrade)
        return {QStringLiteral("succeeded, though its catalogue could not be written")};

    // A silent success: whole, with only an emptied journal and its kept files lying about
    // (the next start clears them; they hold nothing to do).
    QStringList tolerated;
    if (!journal.exists() || journal.size() == 0)
        tolerated << QStringLiteral("uninstall/install.journal") << QStringLiteral("uninstall/install.kept");
    QStringList problems = settingsLost();
    if (scenario == RecoveryRollBack) {
        QMap<QString, QByteArray> now = fx.snapshot();
        for (auto it = now.begin(); it != now.end();) {
            const QString key = it.key();
            if (std::any_of(tolerated.cbegin(), tolerated.cend(), [&key](const QString &t) { return key.startsWith(t); }))
                it = now.erase(it);
            else
                ++it;
        }
        return problems + InstallerFixture::differences(before, now);
    }
    const int wanted = scenario == Install ? 1 : scenario == Uninstall ? 0 : 2;
    if (ClockRounds::listedVersion(fx) != wanted)
        problems << QStringLiteral("listed in version %1, not %2").arg(ClockRounds::listedVersion(fx)).arg(wanted);
    return problems
        + ClockRounds::inconsistencies(fx, base, scenario == ForcedUpgrade || scenario == RecoveryFinish, false, tolerated);
}

QStringList tst_InstallFaults::inconsistent(Scenario scenario)
{
    QStringList problems = settingsLost();
    if (QFileInfo::exists(fx.path(QStringLiteral("uninstall/install.journal"))))
        problems << QStringLiteral("the journal is still there after the next start");
    if (scenario == FailingForcedUpgrade || scenario == RecoveryRollBack)
        return problems + InstallerFixture::differences(before, fx.snapshot());
    // Once committed, an upgrade is finished, never undone.
    if (scenario == RecoveryFinish && ClockRounds::listedVersion(fx) != 2)
        problems << QStringLiteral("a committed upgrade was undone");
    return problems + ClockRounds::inconsistencies(fx, base, scenario == ForcedUpgrade || scenario == RecoveryFinish);
}

void tst_InstallFaults::faultTable_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<int>("fault");
    for (int scenario = Install; scenario <= RecoveryFinish; ++scenario) {
        for (int fault = EioOnce; fault <= KillAt; ++fault)
            QTest::addRow("%s, %s", ScenarioNames[scenario], FaultNames[fault]) << scenario << fault;
    }
}

void tst_InstallFaults::faultTable()
{
    QFETCH(int, scenario);
    QFETCH(int, fault);
    long lastRoomCall = 0;
    const QStringList lines = callsOf(Scenario(scenario), &lastRoomCall);
    QVERIFY2(!lines.isEmpty(), "the operation without a fault failed");
    QList<long> numbers;
    for (long n = 1; n <= lines.size(); ++n)
        numbers << n;
    if (sample > 0 && sample < numbers.size()) {
        QRandomGenerator random(seed + quint32(scenario * 4 + fault));
        std::shuffle(numbers.begin(), numbers.end(), random);
        numbers = numbers.mid(0, sample);
        std::sort(numbers.begin(), numbers.end());
    }

    QElapsedTimer elapsed;
    elapsed.start();
    int runs = 0;
    int faults = 0;
    int reported = 0;
    QStringList inconsistentRuns;
    QStringList unreportedRuns;
    for (const long n : qAsConst(numbers)) {
        QVERIFY(prepare(Scenario(scenario)));
        const Outcome outcome = runChild(Scenario(scenario), n, fault, false);
        ++runs;
        const QString where =
            QStringLiteral("call %1 (%2)").arg(n).arg(lines.value(int(n - 1)).section(QLatin1Char(' '), 1));
        QVERIFY2(outcome.killed || outcome.reported,
                 qPrintable(where + QStringLiteral(": the operation ") + outcome.ending));
        // The run goes as the one without a fault up to the call, so the fault is hit there:
        // EIO and the kill at that call, a full disk at the first call from there on that
        // takes room. After the last such call a full disk changes nothing.
        const bool due = fault != FullFrom || n <= lastRoomCall;
        const bool hit = fault == KillAt ? outcome.killed : outcome.fired;
        QVERIFY2(hit == due,
                 qPrintable(where + (due ? QStringLiteral(": the fault was not hit")
                                         : QStringLiteral(": a full disk was hit after the last call that takes room"))));
        if (!hit)
            continue;
        ++faults;
        const QStringList hidden = unreported(Scenario(scenario), outcome);
        const bool saidSo = !outcome.killed && said(Scenario(scenario), outcome);
        // As the next start does: its recovery, and the install window's removal of a
        // manifest copy left over.
        recoverInterruptedInstall();
        removeInstallerScratch(fx.path(QStringLiteral("manifest.xml")));
        const QStringList problems = inconsistent(Scenario(scenario));
        if (!hidden.isEmpty())
            unreportedRuns << where + QStringLiteral(": ") + hidden.join(QStringLiteral("; "));
        else if (saidSo)
            ++reported;
        if (!problems.isEmpty())
            inconsistentRuns << where + QStringLiteral(" (") + (outcome.killed ? QStringLiteral("killed") : outcome.error)
                    + QStringLiteral("): ") + problems.join(QStringLiteral("; "));
    }
    fx.tearDown();
    totalRuns += runs;
    totalFaults += faults;
    totalInconsistent += inconsistentRuns.size();
    totalUnreported += unreportedRuns.size();
    qInfo("%s, %s: %d of %d calls, %d faults, %d reported, %d inconsistent, %d unreported, %lld ms",
          ScenarioNames[scenario], FaultNames[fault], runs, int(lines.size()), faults, reported,
          int(inconsistentRuns.size()), int(unreportedRuns.size()), elapsed.elapsed());
    QVERIFY2(inconsistentRuns.isEmpty() && unreportedRuns.isEmpty(),
             qPrintable(QStringLiteral("seed %1: ").arg(seed) + (inconsistentRuns + unreportedRuns).mid(0, 8).join(QLatin1Char('\n'))));
}

void tst_InstallFaults::namedFaults_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QString>("start"); // for a recovery: the call of the forced upgrade killed
    QTest::addColumn<QString>("call");  // the call that fails once with EIO (the last such)
    QTest::addColumn<QString>("kill");  // then the first such call after it kills the process
    QTest::addColumn<QString>("said");  // what the installer says (a recovery: it keeps its journal)
    const QString journal = QStringLiteral("\\S*/uninstall/install\\.journal$");
    QTest::newRow("a forced upgrade cannot delete an old file")
        << int(ForcedUpgrade) << QString() << "^unlink \\S*/objects/clock/only1\\.xml$" << QString()
        << "Could not delete objects/clock/only1.xml";
    QTest::newRow("a forced upgrade cannot delete the old icon")
        << int(ForcedUpgrade) << QString() << "^unlink \\S*/objects/clock/icon\\.xml$" << QString()
        << "Could not delete objects/clock/icon.xml";
    QTest::newRow("a roll-back cannot empty its journal and is killed at its end")
        << int(FailingForcedUpgrade) << QString() << "^truncate " + journal << "^unlink " + journal
        << "Could not write uninstall/install.journal.";
    QTest::newRow("a finish cannot empty its journal and is killed at its end")
        << int(ForcedUpgrade) << QString() << "^truncate " + journal << "^unlink " + journal
        << "Could not write uninstall/install.journal.";
    QTest::newRow("an uninstall cannot remove a folder it emptied")
        << int(Uninstall) << QString() << "^rmdir \\S*/objects/clock/images$" << QString()
        << "Could not delete objects/clock/images";
    QTest::newRow("an install cannot delete its manifest copy after its commit")
        << int(Install) << QString() << "^unlink \\S*/app/manifest\\.xml$" << QString()
        << "Could not delete manifest.xml";
    QTest::newRow("a recovery cannot delete a temporary left by the install it undoes")
        << int(RecoveryRollBack) << "^rename \\S*/objects/clock/part3\\.xml$" << "^unlink \\S*/\\.kx-unzip-[^/]*$"
        << QString() << QString();
}

// Each fault once, at the call named by what it does: the installer says so (or a
// recovery keeps its journal for the next start), and the next start leaves the directory
// consistent.
void tst_InstallFaults::namedFaults()
{
    QFETCH(int, scenario);
    QFETCH(QString, start);
    QFETCH(QString, call);
    QFETCH(QString, kill);
    QFETCH(QString, said);
    recoveryStart = start.isEmpty() ? 0 : callMatching(callsOf(ForcedUpgrade), start);
    QVERIFY(start.isEmpty() || recoveryStart > 0);
    const QStringList lines = countRun(Scenario(scenario));
    const long n = callMatching(lines, call);
    QVERIFY2(n > 0, qPrintable(lines.join(QLatin1Char('\n'))));
    const long m = kill.isEmpty() ? 0 : callMatching(lines, kill, n);
    QVERIFY(kill.isEmpty() || m > 0);

    QVERIFY(prepare(Scenario(scenario)));
    const Outcome outcome = runChild(Scenario(scenario), n, EioOnce, false, m);
    QVERIFY(outcome.fired || outcome.killed);
    QCOMPARE(unreported(Scenario(scenario), outcome), QStringList());
    if (said.isEmpty())
        QVERIFY(QFileInfo::exists(fx.path(QStringLiteral("uninstall/install.journal"))));
    else if (!outcome.killed)
        QVERIFY2(outcome.error.contains(said), qPrintable(outcome.error));
    recoverInterruptedInstall();
    removeInstallerScratch(fx.path(QStringLiteral("manifest.xml")));
    QCOMPARE(inconsistent(Scenario(scenario)), QStringList());
    recoveryStart = 0;
    fx.tearDown();
}

int main(int argc, char **argv)
{
    if (!FaultShim::preloaded(argv, FAULT_SHIM))
        return 127;
    QApplication app(argc, argv);
    tst_InstallFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_InstallFaults.moc"
