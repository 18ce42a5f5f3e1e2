#include "AppDirUpdate.h"
#include "DeviceFolder.h"
#include "FileSizeLimit.h"
#include "InstallerFixture.h"
#include "KSMainProvider.h"
#include "LayoutStore.h"
#include "MessageBoxes.h"
#include "PanelBoolean.h"
#include "Registry.h"
#include "SettingsFile.h"
#include "SettingsStore.h"
#include "ShellIcons.h"
#include "SystemMetrics.h"
#include "WarningLog.h"

#include <QImage>
#include <QLockFile>
#include <QPixmap>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

#include <functional>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using ZipFixture::file;

// Every writer of a person's file on a full disk. Each row writes the file once with room
// (its old content), then has its writer replace it while no file may grow past a bound
// below the new version's size (a write past RLIMIT_FSIZE fails with EFBIG: a full disk
// for this process alone, without root). The old content must stay byte for byte, the
// failure must be said where the person would see it (the installer's error for its
// message box, otherwise the log or the caller's answer), and the next start, with room
// again, must find the old content (or finish what the installer left for it). No row
// asserts how long anything takes.
class tst_FullDiskWrites : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyWriterKeepsTheOldFile_data();
    void everyWriterKeepsTheOldFile();
    void settingsWriteCutShortAtStart_data();
    void settingsWriteCutShortAtStart();
    void personsFilesBesideTheSettingsStay_data();
    void personsFilesBesideTheSettingsStay();

private:
    // One writer: `prepare` writes the old content with room and gives the files that
    // must stay as they are; `write` makes the writer replace them on the full disk and
    // gives what it said ("" when it said nothing); `nextStart`, with room again, gives
    // what the next start finds wrong ("" when nothing).
    struct Writer
    {
        std::function<QStringList()> prepare;
        rlim_t limit = 0;
        std::function<QString()> write;
        std::function<QString()> nextStart;
    };
    Writer writer(const QString &name);

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    // The settings with a few kilobytes of values, written with room; the file's path.
    static QString settingsWithValues();
    static QString settingsFile() { return QSettings().fileName(); }
    // What the settings file holds of what settingsWithValues() wrote, "" when all of it.
    static QString settingsLost();
    QString clockPackage(int version, bool force, int extraFiles = 0);

    InstallerFixture fx;
    QString package; // the package a row installs on the full disk, made with room
    QTemporaryDir device;
    WarningLog *warnings = nullptr;
};

void tst_FullDiskWrites::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KestroXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_FullDiskWrites"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QVERIFY(MessageBoxes::sinkActive());
    QVERIFY(device.isValid());
    qputenv("KESTRO_DEVICE_DIR", device.path().toLocal8Bit());
    DeviceFolder::reset();
}

void tst_FullDiskWrites::init()
{
    QVERIFY(fx.setUp());
    QSettings().clear();
    QSettings settings;
    QVERIFY(SettingsFile::write(settings));
    MessageBoxes::clearRecords();
    warnings = new WarningLog;
}

void tst_FullDiskWrites::cleanup()
{
    delete warnings;
    warnings = nullptr;
    fx.tearDown();
}

QString tst_FullDiskWrites::settingsWithValues()
{
    QSettings settings;
    for (int i = 0; i < 60; ++i)
        settings.setValue(QStringLiteral("main/value%1").arg(i), QStringLiteral("4") + QString(40, QLatin1Char('a' + i % 26)));
    settings.setValue(QStringLiteral("clock/colour"), QStringLiteral("4red"));
    settings.setValue(QStringLiteral("w1/keep"), QStringLiteral("4kept"));
    return SettingsFile::write(settings) ? settings.fileName() : QString();
}

QString tst_FullDiskWrites::settingsLost()
{
    QSettings settings;
    for (int i = 0; i < 60; ++i) {
        const QString key = QStringLiteral("main/value%1").arg(i);
        if (settings.value(key).toString() != QStringLiteral("4") + QString(40, QLatin1Char('a' + i % 26)))
            return key;
    }
    return settings.value(QStringLiteral("w1/keep")).toString() == QLatin1String("4kept") ? QString()
                                                                                         : QStringLiteral("w1/keep");
}

QString tst_FullDiskWrites::clockPackage(int version, bool force, int extraFiles)
{
    const QByteArray v = QByteArray::number(version);
    const QByteArray manifest = "<WidgetDefinition ForceUninstall=\"" + QByteArray(force ? "true" : "false")
        + "\"><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\" Icon=\"clock/icon.xml\"/>"
          "<UniqueID Value=\"clock\" Version=\"" + v + "\"/></WidgetDefinition>";
    QList<ZipFixture::Item> items{file("manifest.xml", manifest), file("objects/clock/clock.xml", "<Group/>"),
                                  file("objects/clock/icon.xml", "<Image/>")};
    for (int i = 0; i < extraFiles; ++i)
        items << file("objects/clock/a-file-with-a-name-long-enough-to-fill-the-journal-" + QByteArray::number(i) + ".xml",
                      "<Group/>");
    return fx.package(QStringLiteral("clock%1.zip").arg(version), items);
}

tst_FullDiskWrites::Writer tst_FullDiskWrites::writer(const QString &name)
{
    Writer w;
    const QString layout = fx.path(QStringLiteral("layouts/LayoutP0.xml"));
    const QString picture = fx.path(QStringLiteral("objects/picture.png"));
    const QString person = fx.tmp->path() + QStringLiteral("/person");

    if (name == QLatin1String("layout")) {
        w.prepare = [layout] {
            LayoutStore store;
            store.add(QStringLiteral("clock1W"), "10", "20", "1", 0);
            store.save(layout, true);
            return QStringList{layout};
        };
        w.limit = 512;
        w.write = [this, layout] {
            LayoutStore store;
            store.load(layout);
            for (int i = 0; i < 40; ++i)
                store.add(QStringLiteral("note%1W").arg(i), "5", "5", "2", 0);
            store.save(layout, false);
            return store.isDirty() ? warnings->matching(QStringLiteral("the layout file ")) : QString();
        };
        w.nextStart = [layout] {
            LayoutStore store;
            return store.load(layout) && store.count() == 1 && store.contains(QStringLiteral("clock1W"))
                ? QString()
                : QStringLiteral("the layout does not hold its one widget");
        };
    } else if (name == QLatin1String("settings through setConfig")) {
        w.prepare = [] { return QStringList{settingsWithValues()}; };
        w.limit = 1024;
        w.write = [this] {
            KSMainProvider provider;
            provider.sharedSettings()->setConfig(QStringLiteral("w1"), QStringLiteral("a"), 5);
            return warnings->matching(QStringLiteral("cannot write the settings file"));
        };
        w.nextStart = [] {
            return QSettings().contains(QStringLiteral("w1/a")) ? QStringLiteral("the failed value is there")
                                                                : settingsLost();
        };
    } else if (name == QLatin1String("settings through a panel's Save")) {
        w.prepare = [] { return QStringList{settingsWithValues()}; };
        w.limit = 1024;
        w.write = [this] {
            PanelBoolean row(QStringLiteral("Snap"), 240, 40, nullptr);
            row.native = true;
            row.key = QStringLiteral("main");
            row.configPath = QStringLiteral("snapping");
            row.value = true;
            row.changed = true;
            row.save();
            return warnings->matching(QStringLiteral("cannot write the settings file"));
        };
        w.nextStart = [] {
            return QSettings().contains(QStringLiteral("main/snapping")) ? QStringLiteral("the failed value is there")
                                                                         : settingsLost();
        };
    } else if (name == QLatin1String("settings through an uninstall")) {
        w.prepare = [this] {
            if (!InstallerFixture::install(clockPackage(1, false)))
                return QStringList{QStringLiteral("(the install failed: ") + installerLastError() + ')'};
            return QStringList{settingsWithValues()};
        };
        w.limit = 1024;
        w.write = [] {
            return uninstallWidget(QStringLiteral("clock")) ? QString() : installerLastError();
        };
        w.nextStart = [this] {
            recoverInterruptedInstall();
            if (QSettings().contains(QStringLiteral("clock/colour")))
                return QStringLiteral("the widget's settings were not removed at the next start");
            if (QFileInfo::exists(fx.path(QStringLiteral("objects/clock"))))
                return QStringLiteral("the uninstall was not finished");
            return settingsLost();
        };
    } else if (name == QLatin1String("settings through a forced upgrade")) {
        w.prepare = [this] {
            if (!InstallerFixture::install(clockPackage(1, false)))
                return QStringList{QStringLiteral("(the install failed: ") + installerLastError() + ')'};
            package = clockPackage(2, true);
            return QStringList{settingsWithValues()};
        };
        w.limit = 1024;
        w.write = [this] {
            MessageBoxes::queueAnswer(IDYES);
            if (!InstallerFixture::install(package))
                return QStringLiteral("(the upgrade failed: ") + installerLastError() + ')';
            return warnings->matching(QStringLiteral("cannot write the settings file"));
        };
        w.nextStart = [] {
            recoverInterruptedInstall();
            return QSettings().contains(QStringLiteral("clock/colour"))
                ? QStringLiteral("the old version's settings were not removed at the next start")
                : settingsLost();
        };
    } else if (name == QLatin1String("catalogue through the installer")) {
        w.prepare = [this] {
            QByteArray catalogue = "<Widgets>\n";
            for (int i = 0; i < 40; ++i)
                catalogue += " <Widget UniqueId=\"w" + QByteArray::number(i) + "\" Widget=\"objects/w.xml\" Icon=\"objects/w.icon.xml\" FriendlyName=\"W\"/>\n";
            fx.write(QStringLiteral("widgets.xml"), catalogue + "</Widgets>\n");
            package = clockPackage(1, false);
            return QStringList{fx.path(QStringLiteral("widgets.xml"))};
        };
        w.limit = 2048;
        w.write = [this] { return InstallerFixture::install(package) ? QString() : installerLastError(); };
        w.nextStart = [this] {
            recoverInterruptedInstall();
            const int count = readInstalledWidgets().size();
            if (count != 40)
                return QStringLiteral("the catalogue lists %1 widgets").arg(count);
            return QFileInfo::exists(fx.path(QStringLiteral("objects/clock"))) ? QStringLiteral("the install stayed")
                                                                              : QString();
        };
    } else if (name == QLatin1String("catalogue through the update")) {
        w.prepare = [this, person] {
            QByteArray mine = "<Widgets>\n";
            for (int i = 0; i < 4; ++i)
                mine += " <Widget UniqueId=\"w" + QByteArray::number(i) + "\" Widget=\"objects/w.xml\"/>\n";
            QByteArray defaults = mine;
            for (int i = 4; i < 40; ++i)
                defaults += " <Widget UniqueId=\"w" + QByteArray::number(i) + "\" Widget=\"objects/w.xml\"/>\n";
            writeFile(person + QStringLiteral("/app/widgets.xml"), mine + "</Widgets>\n");
            writeFile(person + QStringLiteral("/defaults/widgets.xml"), defaults + "</Widgets>\n");
            QDir().mkpath(person + QStringLiteral("/build"));
            return QStringList{person + QStringLiteral("/app/widgets.xml")};
        };
        w.limit = 1024;
        w.write = [person] {
            AppDirUpdate update(person + QStringLiteral("/build"), person + QStringLiteral("/defaults"),
                                person + QStringLiteral("/app"));
            if (update.run())
                return QString();
            return update.errors().join(QLatin1Char('\n')) + QLatin1Char('\n') + update.report().join(QLatin1Char('\n'));
        };
        w.nextStart = [person] {
            QDomDocument catalogue;
            if (!catalogue.setContent(read(person + QStringLiteral("/app/widgets.xml"))))
                return QStringLiteral("the catalogue is no XML");
            return catalogue.documentElement().elementsByTagName(QStringLiteral("Widget")).size() == 4
                ? QString()
                : QStringLiteral("the catalogue does not list the person's four widgets");
        };
    } else if (name == QLatin1String("registry")) {
        w.prepare = [] {
            Registry::setString(Registry::HKEY_CURRENT_USER, "Software\\KestroX", "Owner", "old");
            return QStringList{QString::fromStdString(DeviceFolder::file("registry.reg"))};
        };
        w.limit = 1024;
        w.write = [] {
            return Registry::setString(Registry::HKEY_CURRENT_USER, "Software\\KestroX", "Owner", std::string(4096, 'n'))
                ? QString()
                : QStringLiteral("setString answered false");
        };
        w.nextStart = [] {
            Registry::Value value;
            return Registry::value(Registry::HKEY_CURRENT_USER, "Software\\KestroX", "Owner", value)
                    && value.type == Registry::String && value.string == "old"
                ? QString()
                : QStringLiteral("the registry value is not the old one");
        };
    } else if (name == QLatin1String("device state file")) {
        w.prepare = [] {
            SystemMetrics::setLogPixelsX(96);
            return QStringList{QString::fromStdString(DeviceFolder::file("logpixels"))};
        };
        w.limit = 2;
        w.write = [] {
            return SystemMetrics::setLogPixelsX(192) ? QString() : QStringLiteral("setLogPixelsX answered false");
        };
        w.nextStart = [] {
            return SystemMetrics::logPixelsX() == 96 ? QString() : QStringLiteral("the pixel density is not the old one");
        };
    } else if (name == QLatin1String("picture a script saves")) {
        w.prepare = [picture] {
            QImage small(4, 4, QImage::Format_ARGB32);
            small.fill(Qt::red);
            return savePixmap(QPixmap::fromImage(small), picture, -1) ? QStringList{picture} : QStringList();
        };
        w.limit = 1024;
        w.write = [this, picture] {
            QImage noise(64, 64, QImage::Format_ARGB32);
            for (int y = 0; y < noise.height(); ++y)
                for (int x = 0; x < noise.width(); ++x)
                    noise.setPixel(x, y, QRandomGenerator::global()->generate());
            return savePixmap(QPixmap::fromImage(noise), picture, -1) ? QString()
                                                                       : warnings->matching(QStringLiteral("the picture "));
        };
        w.nextStart = [picture] {
            return QImage(picture).size() == QSize(4, 4) ? QString() : QStringLiteral("the picture is not the old one");
        };
    } else if (name == QLatin1String("install journal")) {
        // The journal is the file that fills the disk: forty entries with long names.
        w.prepare = [this] {
            package = clockPackage(1, false, 40);
            return QStringList{fx.path(QStringLiteral("widgets.xml"))};
        };
        w.limit = 2048;
        w.write = [this] { return InstallerFixture::install(package) ? QString() : installerLastError(); };
        w.nextStart = [this] {
            recoverInterruptedInstall();
            if (QFileInfo::exists(fx.path(QStringLiteral("uninstall/install.journal"))))
                return QStringLiteral("the journal is still there");
            return QFileInfo::exists(fx.path(QStringLiteral("objects/clock"))) ? QStringLiteral("the install stayed")
                                                                              : QString();
        };
    }
    return w;
}

void tst_FullDiskWrites::everyWriterKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("writer");
    for (const char *name : {"layout", "settings through setConfig", "settings through a panel's Save",
                             "settings through an uninstall", "settings through a forced upgrade",
                             "catalogue through the installer", "catalogue through the update", "registry",
                             "device state file", "picture a script saves", "install journal"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_FullDiskWrites::everyWriterKeepsTheOldFile()
{
    QFETCH(QString, writer);
    const Writer w = this->writer(writer);
    QVERIFY(w.prepare);
    const QStringList files = w.prepare();
    QVERIFY2(!files.isEmpty() && !files.first().startsWith(QLatin1Char('(')), qPrintable(files.join(' ')));
    QMap<QString, QByteArray> before;
    for (const QString &path : files) {
        before.insert(path, read(path));
        QVERIFY2(before.value(path) != "<missing>", qPrintable(path));
    }
    const QMap<QString, QByteArray> folderBefore = fx.snapshot();

    QString said;
    {
        FileSizeLimit full(w.limit);
        QVERIFY(full.isSet());
        said = w.write();
    }
    QVERIFY2(!said.isEmpty(), "the failure was not said");
    for (const QString &path : files)
        QVERIFY2(read(path) == before.value(path), qPrintable(path + QStringLiteral(" changed; said: ") + said));
    // No temporary stays in the application folder: nothing is new there but what the
    // installer keeps for the next start to finish.
    for (const QString &line : InstallerFixture::differences(folderBefore, fx.snapshot()))
        QVERIFY2(!line.startsWith(QLatin1String("+ ")) || line.contains(QLatin1String("install.journal"))
                     || line.contains(QLatin1String("install.kept")),
                 qPrintable(line + QStringLiteral("; said: ") + said));

    const QString found = w.nextStart();
    QVERIFY2(found.isEmpty(), qPrintable(found));
}

void tst_FullDiskWrites::settingsWriteCutShortAtStart_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("mark");  // the write's mark beside it: "this write", "another file's" or "none"
    QTest::addColumn<QString>("after"); // what the settings file holds after the start
    QTest::addColumn<bool>("putBack");  // the start says the settings before the write are back
    QTest::newRow("nothing left") << "nothing" << "none" << "old" << false;
    QTest::newRow("cut short before the new file took its place") << "same file" << "this write" << "old" << false;
    QTest::newRow("the same file, since replaced by an edit") << "same file, edited" << "this write" << "edited" << false;
    QTest::newRow("the new file whole") << "whole" << "this write" << "new" << false;
    QTest::newRow("the new file broken off in a line") << "broken off" << "this write" << "old" << true;
    QTest::newRow("the new file emptied") << "empty" << "this write" << "old" << true;
    QTest::newRow("the new file with a zeroed block") << "zeros" << "this write" << "old" << true;
    QTest::newRow("the new file not well-formed") << "malformed" << "this write" << "old" << true;
    QTest::newRow("no settings file") << "missing" << "this write" << "old" << true;
    QTest::newRow("an emptied mark") << "broken off" << "empty" << "old" << true;
    // A kept file without its write's mark is an acknowledged write's (its last step failed)
    // or an earlier version's: what the settings file holds stays.
    QTest::newRow("broken off, the mark of another write") << "broken off" << "another file's" << "broken off" << false;
    QTest::newRow("broken off, no mark") << "broken off" << "none" << "broken off" << false;
    QTest::newRow("cut short before the new file took its place, no mark") << "same file" << "none" << "old" << false;
    QTest::newRow("no settings file, no mark") << "missing" << "none" << "<missing>" << false;
}

// A settings write marks itself, then keeps the old file under a second name (".kept")
// until it has read the new one back. The engine killed in between leaves them, and the
// next start puts the old file back only for a marked write known to have been cut short
// in the middle: the settings file is missing or not whole. Otherwise the settings file
// stays as it is: the one the write kept (the write never replaced it; QSettings' new
// file, made after the write began, goes), one the write finished, or one a person put
// there since. The further names go in every case; a file that only looks like
// QSettings' new file but is older than the write stays.
void tst_FullDiskWrites::settingsWriteCutShortAtStart()
{
    QFETCH(QString, left);
    QFETCH(QString, mark);
    QFETCH(QString, after);
    QFETCH(bool, putBack);
    const QString file = settingsWithValues();
    QVERIFY(!file.isEmpty());
    const QByteArray old = read(file);
    QVERIFY(old.endsWith('\n'));
    const QMap<QString, QByteArray> contents{{QStringLiteral("old"), old},
                                             {QStringLiteral("new"), old + "[zz]\nnew=4x\n"},
                                             {QStringLiteral("edited"), "[main]\nvalue0=4edited\n"},
                                             {QStringLiteral("broken off"), old.left(100)},
                                             {QStringLiteral("<missing>"), "<missing>"}};
    const QByteArray real = QFile::encodeName(file);
    const QByteArray kept = real + ".kept";
    const QString check = file + QStringLiteral(".check5eed");
    const QString qsettingsNew = file + QStringLiteral(".Ab3XyZ");
    const QString olderLookAlike = file + QStringLiteral(".backup");
    QVERIFY(writeFile(olderLookAlike, "a person's copy\n"));
    const struct timeval longAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    QCOMPARE(::utimes(QFile::encodeName(olderLookAlike).constData(), longAgo), 0);
    // Replaces the settings file by another (a rename, as QSettings and editors do).
    auto replaceBy = [&](const QByteArray &bytes) {
        const QByteArray edited = real + ".new";
        return writeFile(QFile::decodeName(edited), bytes) && ::rename(edited.constData(), real.constData()) == 0;
    };

    // The mark as a write makes it: it names the file the write keeps.
    struct stat st{};
    QCOMPARE(::stat(real.constData(), &st), 0);
    if (mark == QLatin1String("this write") || mark == QLatin1String("another file's")) {
        const qulonglong inode = st.st_ino + (mark == QLatin1String("this write") ? 0 : 1);
        QVERIFY(writeFile(file + QStringLiteral(".writing"),
                          "KestroX settings write " + QByteArray::number(qulonglong(st.st_dev)) + ' '
                              + QByteArray::number(inode) + '\n'));
    } else if (mark == QLatin1String("empty")) {
        QVERIFY(writeFile(file + QStringLiteral(".writing"), QByteArray()));
    }
    if (left != QLatin1String("nothing"))
        QCOMPARE(::link(real.constData(), kept.constData()), 0);
    if (left == QLatin1String("same file")) {
        QVERIFY(writeFile(qsettingsNew, contents.value(QStringLiteral("new"))));
    } else if (left == QLatin1String("same file, edited")) {
        QVERIFY(replaceBy(contents.value(QStringLiteral("edited"))));
    } else if (left == QLatin1String("whole")) {
        QVERIFY(replaceBy(contents.value(QStringLiteral("new"))));
    } else if (left == QLatin1String("broken off")) {
        QVERIFY(replaceBy(contents.value(QStringLiteral("broken off"))));
    } else if (left == QLatin1String("empty")) {
        QVERIFY(replaceBy(QByteArray()));
    } else if (left == QLatin1String("zeros")) {
        QVERIFY(replaceBy(old.left(40) + QByteArray(512, '\0') + "\n"));
    } else if (left == QLatin1String("malformed")) {
        QVERIFY(replaceBy("[main]\nvalue0=4a\n[clo\n"));
    } else if (left == QLatin1String("missing")) {
        QVERIFY(QFile::remove(file));
    }
    // A name under which an earlier version read the new file back.
    if (left != QLatin1String("nothing") && left != QLatin1String("missing"))
        QCOMPARE(::link(real.constData(), QFile::encodeName(check).constData()), 0);

    {
        const SettingsFile start;
        QCOMPARE(read(file), contents.value(after));
        QVERIFY(!QFileInfo::exists(QString::fromLocal8Bit(kept)));
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".writing")));
        QVERIFY(!QFileInfo::exists(check));
        QVERIFY(!QFileInfo::exists(qsettingsNew));
        QCOMPARE(read(olderLookAlike), QByteArray("a person's copy\n"));
        QCOMPARE(warnings->contains(QStringLiteral("was being written when the engine stopped")), putBack);
    }
    // A second start finds nothing to do.
    const int said = warnings->texts().size();
    const SettingsFile again;
    QCOMPARE(read(file), contents.value(after));
    QCOMPARE(warnings->texts().size(), said);
    QVERIFY(QFile::remove(olderLookAlike));
}

void tst_FullDiskWrites::personsFilesBesideTheSettingsStay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // "own bytes", "second name" (of the settings file), "locked"
    QTest::addColumn<bool>("goes");
    QTest::newRow("KestroX.ini.checked") << ".checked" << "own bytes" << false;
    QTest::newRow("a check name of one digit") << ".check1" << "own bytes" << false;
    QTest::newRow("a check name of a year") << ".check2026" << "own bytes" << false;
    QTest::newRow("a check name of an earlier version, own bytes") << ".check5eed" << "own bytes" << false;
    QTest::newRow("a check name of an earlier version, a second name") << ".check5eed" << "second name" << true;
    QTest::newRow("a replacement's temporary") << ".tmpAb3XyZ" << "own bytes" << true;
    QTest::newRow("a replacement's temporary, held") << ".tmpHeLd42" << "locked" << false;
    QTest::newRow("QSettings' name, no write cut short") << ".Ab3XyZ" << "own bytes" << false;
    QTest::newRow("a kept file of another name") << ".kept1" << "second name" << false;
    // Qt's lock files: QSettings' own, and the one Qt takes to remove a lock a holder that
    // ended left (which Qt itself removes only when it meets such a lock again).
    QTest::newRow("QSettings' lock, left by a kill") << ".lock" << "left lock" << true;
    QTest::newRow("Qt's lock of the lock, left by a kill") << ".lock.rmlock" << "left lock" << true;
    QTest::newRow("Qt's lock of the lock, held") << ".lock.rmlock" << "held lock" << false;
}

// The start sweeps beside the settings file only what the engine made, by the rule of the
// writers' temporaries: a person's files of like names stay, at every start.
void tst_FullDiskWrites::personsFilesBesideTheSettingsStay()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, goes);
    const QString file = settingsWithValues();
    QVERIFY(!file.isEmpty());
    const QString entry = file + name;
    QLockFile heldLock(entry);
    if (kind == QLatin1String("second name")) {
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(entry).constData()), 0);
    } else if (kind == QLatin1String("left lock")) {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            QLockFile lock(entry);
            if (lock.tryLock(0))
                ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && QFileInfo::exists(entry));
    } else if (kind == QLatin1String("held lock")) {
        QVERIFY(heldLock.tryLock(0));
    } else {
        QVERIFY(writeFile(entry, "a person's file\n"));
    }
    int held = -1;
    if (kind == QLatin1String("locked")) {
        held = ::open(QFile::encodeName(entry).constData(), O_RDONLY | O_CLOEXEC);
        QCOMPARE(::flock(held, LOCK_EX), 0);
    }
    const QByteArray settings = read(file);
    for (int start = 0; start < 2; ++start) {
        const SettingsFile engine;
        QCOMPARE(QFileInfo::exists(entry), !goes);
        if (!goes && (kind == QLatin1String("own bytes") || kind == QLatin1String("locked")))
            QCOMPARE(read(entry), QByteArray("a person's file\n"));
    }
    QCOMPARE(read(file), settings);
    if (held >= 0)
        ::close(held);
    if (heldLock.isLocked())
        heldLock.unlock();
    QFile::remove(entry);
}

QTEST_MAIN(tst_FullDiskWrites)
#include "tst_FullDiskWrites.moc"
