#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerFixture.h"
#include "MessageBoxes.h"
#include "PlatformTypes.h"
#include "ProviderRecord.h"
#include "WidgetPackage.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

using namespace ZipFixture;

// The installer killed at random moments (SIGKILL), in forked children, and what the next
// start makes of it; after each round the catalogue, the records and the files must agree:
// the widget is either not there at all or wholly there in one version (its files with that
// version's content, its record, one settings block), nothing of the installer's work is
// left lying about, and a listed widget uninstalls back to the directory as it was.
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
    // Installs one of the packages, answering Yes to the upgrade question.
    bool installOne(const QString &package);
    // Runs `work` in a child, killing it after `delay` nanoseconds (never when negative);
    // returns whether the kill ended it before it was done. `finished`: it ended by itself
    // and `work` said true.
    bool runChild(const std::function<bool()> &work, qint64 delay, bool *finished);
    // The consistency of the directory after the start's recovery; empty when all agree.
    QStringList inconsistencies(bool force);
    // Version 1 with the file objects/clock/data installed, and the way to the catalogue
    // blocked, for the failing forced upgrade.
    bool setUpFailingUpgrade();
    // The rounds an environment variable asks for, or `ordinary`.
    static int rounds(const char *variable, int ordinary);

    // A fresh application directory with the person's own files and the packages.
    bool setUpDirectory();

    InstallerFixture fx;
    // Version 1, version 2, version 2 with ForceUninstall, version 1 with the file
    // objects/clock/data, and version 2 with ForceUninstall and objects/clock/data/x.xml.
    QByteArray packageBytes[5];
    QString packages[5];
    QMap<QString, QByteArray> base;
    quint32 seed = 0;
};

namespace {

QByteArray manifest(int version, bool force)
{
    const QByteArray v = QByteArray::number(version);
    return "<WidgetDefinition ForceUninstall=\"" + QByteArray(force ? "true" : "false")
        + "\"><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\" Icon=\"clock/icon.xml\"/>"
          "<UniqueID Value=\"clock\" Version=\"" + v + "\"/><Configuration><Config Text=\"V" + v
        + "\" Type=\"boolean\" ConfigPath=\"v" + v + "\"/></Configuration><Uninstall><File Value=\"clock-data.txt\"/>"
          "</Uninstall></WidgetDefinition>";
}

// Every version's files under objects/clock/, with that version's content.
QMap<QString, QByteArray> filesOf(int version)
{
    const QByteArray v = QByteArray::number(version);
    QMap<QString, QByteArray> files{{"objects/clock/clock.xml", "<Group v=\"" + v + "\"/>"},
                                    {"objects/clock/icon.xml", "<Image v=\"" + v + "\"/>"},
                                    {"objects/clock/images/face.xml", "<Image face=\"" + v + "\"/>"}};
    for (int i = 0; i < 6; ++i)
        files.insert(QStringLiteral("objects/clock/part%1.xml").arg(i), QByteArray("<Group part=\"") + v + "\"/>");
    files.insert(version == 1 ? QStringLiteral("objects/clock/only1.xml") : QStringLiteral("objects/clock/deep/only2.xml"),
                 "only " + v);
    return files;
}

QList<Item> itemsOf(int version, bool force)
{
    QList<Item> items{file("manifest.xml", manifest(version, force)), folder("objects/clock/")};
    const QMap<QString, QByteArray> files = filesOf(version);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        items << file(it.key().toUtf8(), it.value());
    return items;
}

} // namespace

void tst_InstallKill::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KestroXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_InstallKill"));
    QVERIFY(MessageBoxes::sinkActive());
    packageBytes[0] = build(itemsOf(1, false));
    packageBytes[1] = build(itemsOf(2, false));
    packageBytes[2] = build(itemsOf(2, true));
    packageBytes[3] = build(itemsOf(1, false) << file("objects/clock/data", "version 1's data"));
    packageBytes[4] = build(itemsOf(2, true) << file("objects/clock/data/x.xml", "<Group x=\"2\"/>"));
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
    fx.tmp.reset(); // the application stays, for the next directory
    if (!fx.setUp() || !fx.write(QStringLiteral("main.xml"), "<Root/>") || !QDir().mkpath(fx.path(QStringLiteral("layouts")))
        || !fx.write(QStringLiteral("layouts/LayoutP0.xml"), "<Layout/>") || !fx.write(QStringLiteral("objects/old.xml"), "<Group/>"))
        return false;
    for (int i = 0; i < 5; ++i) {
        packages[i] = fx.tmp->path() + QStringLiteral("/p%1.zip").arg(i);
        if (!ZipFixture::write(packages[i], packageBytes[i]))
            return false;
    }
    if (base.isEmpty())
        base = fx.snapshot();
    return true;
}

bool tst_InstallKill::installOne(const QString &package)
{
    std::unique_ptr<QHash<QString, ProviderRecord *>> providers(readInstalledProviders());
    std::unique_ptr<QHash<QString, InstalledWidgetRecord *>> widgets(readInstalledWidgets());
    MessageBoxes::queueAnswer(IDYES);
    const bool ok = installWidgetPackage(package, providers.get(), widgets.get(), nullptr);
    qDeleteAll(*providers);
    qDeleteAll(*widgets);
    return ok;
}

bool tst_InstallKill::installBoth(bool force)
{
    return installOne(packages[0]) && installOne(packages[force ? 2 : 1]);
}

bool tst_InstallKill::setUpFailingUpgrade()
{
    if (!setUpDirectory() || !installOne(packages[3]))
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

QStringList tst_InstallKill::inconsistencies(bool force)
{
    QStringList problems;
    const QMap<QString, QByteArray> now = fx.snapshot();
    // Nothing of the installer's work lies about.
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const QString name = it.key().section(QLatin1Char('/'), -1);
        if (name.startsWith(QLatin1String(".kx-unzip-")) || it.key().startsWith(QLatin1String("uninstall/install."))
            || it.key() == QLatin1String("manifest.xml") || it.key().endsWith(QLatin1String(".tmp")))
            problems << QStringLiteral("left behind: ") + it.key();
    }
    // What is not the widget's is as it was.
    for (auto it = base.cbegin(); it != base.cend(); ++it) {
        if (it.key() != QLatin1String("widgets.xml") && it.key() != QLatin1String("configurators/simple.xml")
            && now.value(it.key()) != it.value())
            problems << QStringLiteral("changed: ") + it.key();
    }

    QDomDocument catalogue;
    if (!catalogue.setContent(fx.read(QStringLiteral("widgets.xml"))))
        return problems << QStringLiteral("the catalogue does not read");
    QStringList versions;
    bool oldListed = false;
    for (QDomElement e = catalogue.documentElement().firstChildElement(QStringLiteral("Widget")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Widget"))) {
        if (e.attribute(QStringLiteral("UniqueId")) == QLatin1String("clock"))
            versions << e.attribute(QStringLiteral("Version"));
        oldListed = oldListed || e.attribute(QStringLiteral("UniqueId")) == QLatin1String("old");
    }
    if (!oldListed)
        problems << QStringLiteral("the other widget is no longer listed");
    const QByteArray definitions = fx.read(QStringLiteral("configurators/simple.xml"));
    if (versions.isEmpty()) {
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (!base.contains(it.key()))
                problems << QStringLiteral("not listed, but there: ") + it.key();
        }
        if (definitions.contains("UniqueID=\"clock\""))
            problems << QStringLiteral("not listed, but its settings block is there");
        return problems;
    }
    if (versions.size() > 1)
        return problems << QStringLiteral("listed %1 times").arg(versions.size());
    const int version = versions.first().toInt();
    if (version != 1 && version != 2)
        return problems << QStringLiteral("listed in version ") + versions.first();

    // Listed: wholly there in that version, as a person would have it after that install.
    const QMap<QString, QByteArray> files = filesOf(version);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (now.value(it.key()) != it.value())
            problems << QStringLiteral("version %1 without its ").arg(version) + it.key();
    }
    const QMap<QString, QByteArray> other = filesOf(3 - version);
    for (auto it = other.cbegin(); it != other.cend(); ++it) {
        const bool stays = version == 2 && !force && it.key() == QLatin1String("objects/clock/only1.xml");
        if (!files.contains(it.key()) && now.contains(it.key()) != stays)
            problems << QStringLiteral("version %1 with the other's ").arg(version) + it.key();
    }
    if (definitions.count("UniqueID=\"clock\"") != 1 || !definitions.contains("ConfigPath=\"v" + QByteArray::number(version) + "\""))
        problems << QStringLiteral("version %1 without its one settings block").arg(version);
    if (!now.contains(QStringLiteral("uninstall/clock.xml")))
        return problems << QStringLiteral("listed without a record");

    // And it goes again, back to the directory as it was.
    if (!uninstallWidget(QStringLiteral("clock")))
        return problems << QStringLiteral("does not uninstall: ") + installerLastError();
    const QStringList left = InstallerFixture::differences(base, fx.snapshot());
    if (!left.isEmpty())
        problems << QStringLiteral("after uninstall: ") + left.join(QStringLiteral(", "));
    return problems;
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
    auto upgrade = [this] { return !installOne(packages[4]); }; // it fails, and rolls back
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
    auto prepare = [this](bool failing) { return failing ? setUpFailingUpgrade() : setUpDirectory() && installOne(packages[0]); };
    auto upgrade = [this](bool failing) {
        return [this, failing] { return installOne(packages[failing ? 4 : 2]) != failing; };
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
