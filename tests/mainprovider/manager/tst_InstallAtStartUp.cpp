// Packages waiting in "install/" when the widget manager starts: the install window runs
// at the end of the start-up, the new widget's icon joins the widgets bar once the window
// has closed, and a provider the widget needed is loaded by the next start on the same
// application directory.

#include "IProgressHandler.h"
#include "IProvider.h"
#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "KSImage.h"
#include "LinearTransformation.h"
#include "ManagerFixture.h"
#include "ProviderRecord.h"
#include "RecordingApplication.h"
#include "WidgetPackage.h"
#include "ZipFixture.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace ZipFixture;

class tst_InstallAtStartUp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ManagerFixture::initTestCase()); }
    void init()
    {
        QVERIFY(f.init(QByteArray(QTest::currentTestFunction()) == "samplePackageInDefaultDirectory"));
    }
    void cleanup() { f.cleanup(); }

    void packageInstallsAtStartUp();
    void samplePackageInDefaultDirectory();
    void interruptedInstallUndoneAtStart();

private:
    ManagerFixture f;
};

void tst_InstallAtStartUp::packageInstallsAtStartUp()
{
    QVERIFY(QDir().mkpath(f.path("uninstall")));
    QVERIFY(QDir().mkpath(f.path("install")));
    QVERIFY(QDir().mkpath(f.path("packages")));
    QFile fixture(QStringLiteral(FIXTURE_PROVIDER));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray library = "providers/KSFixture." + QFileInfo(fixture.fileName()).suffix().toUtf8();
    QVERIFY(ZipFixture::write(f.path("packages/fixture.zip"),
                              build({file("manifest.xml", "<ProviderDefinition Dll=\"KSFixture.dll\"/>"),
                                     file(library, fixture.readAll())})));
    QVERIFY(ZipFixture::write(
        f.path("install/fresh.zip"),
        build({file("manifest.xml",
                    "<WidgetDefinition><Widget FriendlyName=\"Fresh\" Widget=\"fresh/fresh.xml\" "
                    "Icon=\"fresh/icon.xml\"/><UniqueID Value=\"fresh\" Version=\"1\"/>"
                    "<Requires Dll=\"KSFixture.dll\" Version=\"1.2\" InstallManifest=\"packages/fixture.zip\"/>"
                    "</WidgetDefinition>"),
               file("objects/fresh/fresh.xml", ManagerFixture::loggingObject(40, 40, "16A085", "")),
               file("objects/fresh/icon.xml", ManagerFixture::loggingObject(30, 30, "95A5A6", "icon "))})));

    QVERIFY(f.start());
    QVERIFY(!QFile::exists(f.path("install/fresh.zip")));
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW diceW freshW noteW"));
    QCOMPARE(ManagerFixture::boxTexts(), QStringList());
    QVERIFY(!f.app->getProvider(QStringLiteral("Fixture")));

    // The next start loads the provider the package registered.
    f.stop();
    QVERIFY(f.start());
    QVERIFY(f.app->getProvider(QStringLiteral("Fixture")));
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW diceW freshW noteW"));
}

// The sample package dropped into a new install folder of the default directory: a first
// package that works as a person expects. Its icon and widget show pictures of its own at
// their sizes, the widget moves and closes into the bar like any other, and its one
// setting changes its corners.
void tst_InstallAtStartUp::samplePackageInDefaultDirectory()
{
    QVERIFY(QDir().mkpath(f.path("uninstall")));
    QVERIFY(QDir().mkpath(f.path("install")));
    QVERIFY(QFile::copy(QStringLiteral(KESTROX_SAMPLE_PACKAGE), f.path("install/SampleWidget.zip")));
    QVERIFY(f.start());
    QVERIFY(!QFile::exists(f.path("install/SampleWidget.zip")));
    QVERIFY2(f.barIds().split(QLatin1Char(' ')).contains(QStringLiteral("sampleW")), qPrintable(f.barIds()));
    QVERIFY(QFile::exists(f.path("uninstall/sample.xml")));
    QCOMPARE(ManagerFixture::boxTexts(), QStringList());
    f.app->setHapticOnClick(false);
    f.app->setPlaySounds(false);

    KSObject *icon = f.child(f.bar(), QStringLiteral("sampleW"));
    QVERIFY(icon);
    QCOMPARE(QSize(icon->cwidth(), icon->cheight()), QSize(40, 40));
    auto *iconImage = qobject_cast<KSImage *>(f.child(icon, QStringLiteral("image")));
    QVERIFY(iconImage && iconImage->imageName == QLatin1String("images/sample/sample-icon.png"));

    // Out of the bar, onto the window: an 80 x 80 card with its 64 x 64 picture.
    f.drag(ManagerFixture::middleOf(icon), QPointF(150, 150));
    KSObject *sample = f.child(f.window(0), QStringLiteral("sampleW"));
    QVERIFY(sample);
    if (auto *grow = qobject_cast<LinearTransformation *>(sample->transform()))
        grow->getTimeLine()->setCurrentTime(grow->getTimeLine()->duration());
    QCOMPARE(QSize(sample->cwidth(), sample->cheight()), QSize(80, 80));
    KSObject *parts = f.child(sample, QStringLiteral("qvga"));
    QVERIFY(parts);
    QCOMPARE(f.childIds(sample), QStringList{QStringLiteral("qvga")});
    auto *picture = qobject_cast<KSImage *>(f.child(parts, QStringLiteral("picture")));
    QVERIFY(picture && picture->imageName == QLatin1String("images/sample/sample.png"));
    QCOMPARE(QSize(picture->width(), picture->height()), QSize(64, 64));

    // "Rounded corners", off by default, is read when the widget opens and after a change.
    KSObject *square = f.child(parts, QStringLiteral("square"));
    KSObject *rounded = f.child(parts, QStringLiteral("rounded"));
    QVERIFY(square && rounded);
    QTRY_VERIFY(square->getVisible() && !rounded->getVisible());
    QSettings().setValue(QStringLiteral("sample/rounded"), QStringLiteral("2true"));
    QString configChanged = QStringLiteral("ConfigChanged");
    f.app->RaiseEvent(configChanged, {});
    QTRY_VERIFY(!square->getVisible() && rounded->getVisible());

    // A drag on the card moves it; a drop onto the bar closes it into its icon.
    const QPoint before(sample->x(), sample->y());
    f.drag(ManagerFixture::middleOf(picture), ManagerFixture::middleOf(picture) + QPointF(20, 30), 4);
    QCOMPARE(QPoint(sample->x(), sample->y()), before + QPoint(20, 30));
    f.drag(ManagerFixture::middleOf(sample), QPointF(30, 200), 6);
    QVERIFY(!f.child(f.window(0), QStringLiteral("sampleW")));
    QVERIFY(f.child(f.bar(), QStringLiteral("sampleW")));
    QCOMPARE(ManagerFixture::boxTexts(), QStringList());
}

// The installer died after writing the catalogue, before its install was complete: the
// next start undoes the install before it reads the catalogue, so the half-installed
// widget is neither listed nor on disk.
void tst_InstallAtStartUp::interruptedInstallUndoneAtStart()
{
    QVERIFY(QDir().mkpath(f.path("uninstall")));
    const QString package = f.path("fresh.zip");
    QVERIFY(ZipFixture::write(
        package, build({file("manifest.xml", "<WidgetDefinition><Widget FriendlyName=\"Fresh\" Widget=\"fresh/fresh.xml\" "
                                             "Icon=\"fresh/icon.xml\"/><UniqueID Value=\"fresh\" Version=\"1\"/>"
                                             "</WidgetDefinition>"),
                        file("objects/fresh/fresh.xml", ManagerFixture::loggingObject(40, 40, "16A085", "")),
                        file("objects/fresh/icon.xml", ManagerFixture::loggingObject(30, 30, "95A5A6", "icon "))})));
    {
        RecordingApplication standIn(f.path());
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            struct Dying : IProgressHandler
            {
                void onprogress(int percent) override
                {
                    if (percent == 90) // the catalogue is written, the install not complete
                        _exit(3);
                }
            } dying;
            QHash<QString, ProviderRecord> providers;
            const QHash<QString, InstalledWidgetRecord> widgets;
            installWidgetPackage(package, &providers, &widgets, &dying);
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    }
    QVERIFY(ManagerFixture::read(f.path("widgets.xml")).contains("UniqueId=\"fresh\""));

    QVERIFY(f.start());
    QVERIFY(!f.barIds().split(QLatin1Char(' ')).contains(QStringLiteral("freshW")));
    QVERIFY(!ManagerFixture::read(f.path("widgets.xml")).contains("UniqueId=\"fresh\""));
    QVERIFY(!QFileInfo::exists(f.path("objects/fresh")));
    QVERIFY(!QFileInfo::exists(f.path("uninstall/fresh.xml")));
    QCOMPARE(ManagerFixture::boxTexts(), QStringList());
}

QTEST_MAIN(tst_InstallAtStartUp)
#include "tst_InstallAtStartUp.moc"
