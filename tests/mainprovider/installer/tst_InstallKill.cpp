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

#include <sys/wait.h>
#include <unistd.h>

using namespace ZipFixture;

// The installer killed at random moments: a forked child installs version 1 of a widget
// and upgrades it to version 2 (every other round with ForceUninstall); the test kills it
// (SIGKILL) somewhere along the way, then does what the next start does and checks that
// the catalogue, the records and the files agree: the widget is either not there at all
// or wholly there in one version (its files with that version's content, its record, one
// settings block), nothing of the installer's work is left lying about, and a listed
// widget uninstalls back to the directory as it was. The number of kills comes from
// KESTROX_INSTALL_KILLS: 60 in the ordinary run (each kill forks this process, which costs
// a few tens of milliseconds), 2000 in the soak run; for the 200 of the installer's
// acceptance, run `KESTROX_INSTALL_KILLS=200 ctest -R tst_InstallKill$`.
class tst_InstallKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedAnywhere();

private:
    // Installs version 1, then upgrades it to version 2; the child's whole work.
    void installBoth(bool force);
    // Runs one child, killing it after `delay` nanoseconds (never when negative); returns
    // whether the kill ended it before it was done.
    bool runChild(bool force, qint64 delay, bool *finished);
    // The consistency of the directory after the start's recovery; empty when all agree.
    QStringList inconsistencies(bool force);

    // A fresh application directory with the person's own files and the three packages.
    bool setUpDirectory();

    InstallerFixture fx;
    QByteArray packageBytes[3]; // version 1, version 2, version 2 with ForceUninstall
    QString packages[3];
    QMap<QString, QByteArray> base;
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
}

bool tst_InstallKill::setUpDirectory()
{
    fx.tmp.reset(); // the application stays, for the next directory
    if (!fx.setUp() || !fx.write(QStringLiteral("main.xml"), "<Root/>") || !QDir().mkpath(fx.path(QStringLiteral("layouts")))
        || !fx.write(QStringLiteral("layouts/LayoutP0.xml"), "<Layout/>") || !fx.write(QStringLiteral("objects/old.xml"), "<Group/>"))
        return false;
    for (int i = 0; i < 3; ++i) {
        packages[i] = fx.tmp->path() + QStringLiteral("/p%1.zip").arg(i);
        if (!ZipFixture::write(packages[i], packageBytes[i]))
            return false;
    }
    return true;
}

void tst_InstallKill::installBoth(bool force)
{
    auto installOne = [](const QString &package) {
        std::unique_ptr<QHash<QString, ProviderRecord *>> providers(readInstalledProviders());
        std::unique_ptr<QHash<QString, InstalledWidgetRecord *>> widgets(readInstalledWidgets());
        MessageBoxes::queueAnswer(IDYES);
        const bool ok = installWidgetPackage(package, providers.get(), widgets.get(), nullptr);
        qDeleteAll(*providers);
        qDeleteAll(*widgets);
        return ok;
    };
    if (!installOne(packages[0]) || !installOne(packages[force ? 2 : 1]))
        _exit(2);
}

bool tst_InstallKill::runChild(bool force, qint64 delay, bool *finished)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        installBoth(force);
        _exit(0);
    }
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
    const int kills = qEnvironmentVariableIsSet("KESTROX_INSTALL_KILLS") ? qEnvironmentVariableIntValue("KESTROX_INSTALL_KILLS") : 60;
    QRandomGenerator random(QRandomGenerator::global()->generate());

    // How long a child runs when nobody kills it: the kills fall across that time.
    qint64 span = 0;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(setUpDirectory());
        QElapsedTimer timer;
        timer.start();
        bool finished = false;
        runChild(i % 2, -1, &finished);
        span = std::max(span, timer.nsecsElapsed());
        QVERIFY(finished);
    }
    const qint64 longest = span * 2;

    int interrupted = 0;
    for (int round = 0; round < kills; ++round) {
        const bool force = round % 2;
        QVERIFY(setUpDirectory());
        if (base.isEmpty())
            base = fx.snapshot();

        const qint64 delay = qint64(random.bounded(double(span)));
        bool finished = false;
        if (runChild(force, delay, &finished)) {
            ++interrupted;
            span = std::min(longest, span + span / 20);
        } else {
            QVERIFY2(finished, "the child failed to install");
            span = std::max<qint64>(span - span / 10, 1000);
        }

        recoverInterruptedInstall(); // as the next start does
        const QStringList problems = inconsistencies(force);
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("kill %1 after %2 us: ").arg(round).arg(delay / 1000)
                                                + problems.join(QStringLiteral("; "))));
    }
    fx.tearDown();
    qInfo("%d kills, %d of them before the installs ended", kills, interrupted);
    QVERIFY(interrupted > 0);
}

QTEST_MAIN(tst_InstallKill)
#include "tst_InstallKill.moc"
