// Packages waiting in "install/" when the widget manager starts: the install window runs
// at the end of the start-up, the new widget's icon joins the widgets bar once the window
// has closed, and a provider the widget needed is loaded by the next start on the same
// application directory.

#include "IProvider.h"
#include "ManagerFixture.h"
#include "ZipFixture.h"

using namespace ZipFixture;

class tst_InstallAtStartUp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ManagerFixture::initTestCase(); }
    void init() { f.init(QByteArray(QTest::currentTestFunction()) == "samplePackageInDefaultDirectory"); }
    void cleanup() { f.cleanup(); }

    void packageInstallsAtStartUp();
    void samplePackageInDefaultDirectory();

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

    f.start();
    QVERIFY(!QFile::exists(f.path("install/fresh.zip")));
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW diceW freshW noteW"));
    QCOMPARE(ManagerFixture::boxTexts(), QStringList());
    QVERIFY(!f.app->getProvider(QStringLiteral("Fixture")));

    // The next start loads the provider the package registered.
    f.stop();
    f.start();
    QVERIFY(f.app->getProvider(QStringLiteral("Fixture")));
    QCOMPARE(f.barIds(), QStringLiteral("WLOCKW brokenW clockW diceW freshW noteW"));
}

// The sample package dropped into a new install folder of the default directory.
void tst_InstallAtStartUp::samplePackageInDefaultDirectory()
{
    QVERIFY(QDir().mkpath(f.path("uninstall")));
    QVERIFY(QDir().mkpath(f.path("install")));
    QVERIFY(QFile::copy(QStringLiteral(KESTROX_SAMPLE_PACKAGE), f.path("install/SampleWidget.zip")));
    f.start();
    QVERIFY(!QFile::exists(f.path("install/SampleWidget.zip")));
    QVERIFY2(f.barIds().split(QLatin1Char(' ')).contains(QStringLiteral("sampleW")), qPrintable(f.barIds()));
    QVERIFY(QFile::exists(f.path("uninstall/sample.xml")));
    QCOMPARE(ManagerFixture::boxTexts(), QStringList());
}

QTEST_MAIN(tst_InstallAtStartUp)
#include "tst_InstallAtStartUp.moc"
