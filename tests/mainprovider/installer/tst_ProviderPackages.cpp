#include "IProgressHandler.h"
#include "FifoTrap.h"
#include "HostileXml.h"
#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerFixture.h"
#include "MessageBoxes.h"
#include "ProviderPackage.h"
#include "ProviderRecord.h"
#include "WidgetPackage.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QtTest>

#include <memory>

using namespace ZipFixture;

// Installing provider packages over a temporary application directory: the library
// extracted under "providers/", its entry in the provider list and in the install
// thread's list of installed providers, the version test against an installed library
// (the fixture provider packaged in its versions 1.1.9 and 1.2.0), requirements and their
// cycles, and the roll-back after a manifest or provider-list failure. Whether the core
// loads an installed provider is tested through the main provider (tst_InstallAtStartUp).
class tst_ProviderPackages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installsAndRegisters();
    void installedVersion_data();
    void installedVersion();
    void manifestErrors_data();
    void manifestErrors();
    void hostileManifest_data();
    void hostileManifest();
    void missingProviderList();
    void failedProviderListWrite();
    void packageEndingInUpperCaseZip();
    void emptyPath();
    void namedManifest();
    void requirementCycles();
    void widgetRequirements();
    void namedManifestOnlyFromPackage_data();
    void namedManifestOnlyFromPackage();
    void manifestEntryMarkedAsFolder();
    void writesOnlyItsOwn();
    void unusableProviderList_data();
    void unusableProviderList();

private:
    struct Progress : IProgressHandler
    {
        QList<int> steps;
        void onprogress(int percent) override { steps << percent; }
    };
    using Providers = QHash<QString, ProviderRecord>;

    static QByteArray library(bool old);
    static QString libraryName() { return QStringLiteral("providers/KSFixture.") + QFileInfo(QStringLiteral(FIXTURE_PROVIDER)).suffix(); }
    // A provider package in the application directory holding the fixture library as
    // KSFixture with its platform suffix.
    QString providerPackage(const QString &relative, const QByteArray &manifest, bool old = false);
    // The fixture library installed and listed, in the given version.
    bool installLibrary(bool old);
    int providerElements(const QString &file) const;
    static QString versionOf(const Providers &providers, const QString &file);

    InstallerFixture fx;
    Providers providers;
};

void tst_ProviderPackages::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_ProviderPackages::init()
{
    QVERIFY(fx.setUp());
    setInstallerLastError(QString());
}

void tst_ProviderPackages::cleanup()
{
    providers.clear();
    fx.tearDown();
}

QByteArray tst_ProviderPackages::library(bool old)
{
    QFile f(old ? QStringLiteral(FIXTURE_PROVIDER_OLD) : QStringLiteral(FIXTURE_PROVIDER));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString tst_ProviderPackages::providerPackage(const QString &relative, const QByteArray &manifest, bool old)
{
    const QString path = fx.path(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray bytes = build({file("manifest.xml", manifest), folder("providers/"),
                                    file(libraryName().toUtf8(), library(old))});
    return ZipFixture::write(path, bytes) ? path : QString();
}

bool tst_ProviderPackages::installLibrary(bool old)
{
    if (!fx.write(libraryName(), library(old))
        || !fx.write(QStringLiteral("providers/providers.xml"),
                     "<Providers>\n <Provider File=\"KSMainProvider.dll\"/>\n <Provider File=\"KSFixture.dll\"/>\n"
                     "</Providers>\n"))
        return false;
    providers = readInstalledProviders();
    return true;
}

int tst_ProviderPackages::providerElements(const QString &file) const
{
    QDomDocument list;
    if (!list.setContent(fx.read(QStringLiteral("providers/providers.xml"))))
        return -1;
    int n = 0;
    for (QDomElement e = list.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("Provider") && e.attribute(QStringLiteral("File")) == file)
            ++n;
    }
    return n;
}

QString tst_ProviderPackages::versionOf(const Providers &providers, const QString &file)
{
    const auto record = providers.constFind(file);
    if (record == providers.constEnd())
        return QStringLiteral("<none>");
    return QStringLiteral("%1.%2.%3").arg(record->major).arg(record->minor).arg(record->build);
}

const QByteArray fixtureManifest = "<ProviderDefinition Dll=\"KSFixture.dll\"/>";

void tst_ProviderPackages::installsAndRegisters()
{
    const QString package = providerPackage(QStringLiteral("packages/fixture.zip"), fixtureManifest);
    const QByteArray listBefore = fx.read(QStringLiteral("providers/providers.xml"));
    Progress progress;
    QVERIFY(installProvider(package, &providers, true, &progress));
    QCOMPARE(progress.steps, QList<int>({2, 10, 20, 40, 60, 80, 100}));
    QCOMPARE(fx.read(libraryName()), library(false));
    QCOMPARE(providerElements(QStringLiteral("KSFixture.dll")), 1);
    QCOMPARE(providerElements(QStringLiteral("KSMainProvider.dll")), 1);
    QCOMPARE(providers.keys(), QStringList{QStringLiteral("ksfixture.dll")});
    QCOMPARE(providers.value(QStringLiteral("ksfixture.dll")).file, QStringLiteral("ksfixture.dll"));
    QCOMPARE(versionOf(providers, QStringLiteral("ksfixture.dll")), QStringLiteral("1.2.0"));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("pvmanifest.xml"))));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("providers/providers.tmp"))));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("temp"))));
    QCOMPARE(installerLastError(), QString());
    // The list is rewritten whole: its old entry, then the new one.
    QVERIFY(listBefore.size() < fx.read(QStringLiteral("providers/providers.xml")).size());

    // Again, forced, in the same run: the existing element is found, none is added.
    const QByteArray listAfter = fx.read(QStringLiteral("providers/providers.xml"));
    QVERIFY(installProvider(package, &providers, true, nullptr));
    QCOMPARE(providerElements(QStringLiteral("KSFixture.dll")), 1);
    QCOMPARE(fx.read(QStringLiteral("providers/providers.xml")), listAfter);
    QCOMPARE(providers.size(), 1);
}

void tst_ProviderPackages::installedVersion_data()
{
    QTest::addColumn<bool>("installedOld");
    QTest::addColumn<bool>("packageOld");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("package older") << false << true << false << false;
    QTest::newRow("package as new") << false << false << false << false;
    QTest::newRow("package newer") << true << false << false << true;
    QTest::newRow("package older, forced") << false << true << true << true;
}

// A provider as new as the package, or newer, is left alone unless the install is forced:
// nothing is extracted or registered, and the manifest copy stays for the next install.
void tst_ProviderPackages::installedVersion()
{
    QFETCH(bool, installedOld);
    QFETCH(bool, packageOld);
    QFETCH(bool, force);
    QFETCH(bool, replaced);

    QVERIFY(installLibrary(installedOld));
    QCOMPARE(versionOf(providers, QStringLiteral("ksfixture.dll")),
             installedOld ? QStringLiteral("1.1.9") : QStringLiteral("1.2.0"));
    const QString package = providerPackage(QStringLiteral("fixture.zip"), fixtureManifest, packageOld);
    const QByteArray listBefore = fx.read(QStringLiteral("providers/providers.xml"));

    QVERIFY(installProvider(package, &providers, force, nullptr));
    QCOMPARE(fx.read(libraryName()), library(replaced ? packageOld : installedOld));
    QCOMPARE(versionOf(providers, QStringLiteral("ksfixture.dll")),
             (replaced ? packageOld : installedOld) ? QStringLiteral("1.1.9") : QStringLiteral("1.2.0"));
    QCOMPARE(QFile::exists(fx.path(QStringLiteral("pvmanifest.xml"))), !replaced);
    QCOMPARE(fx.read(QStringLiteral("providers/providers.xml")), listBefore);
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("temp"))));
}

void tst_ProviderPackages::manifestErrors_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("error");

    const QString invalidDll =
        QStringLiteral("Invalid provider install xml (missing or invalid Dll attribute on ProviderDefinition Tag)");
    QTest::newRow("Requires without Dll")
        << QByteArray("<ProviderDefinition Dll=\"KSFixture.dll\"><Requires Version=\"1\"/></ProviderDefinition>")
        << QStringLiteral("Invalid provider install xml (missing Dll attribute on Requires Tag)");
    QTest::newRow("no ProviderDefinition") << QByteArray("<Provider/>") << invalidDll;
    QTest::newRow("empty Dll") << QByteArray("<ProviderDefinition Dll=\"\"/>") << invalidDll;
    QTest::newRow("../x.dll") << QByteArray("<ProviderDefinition Dll=\"../x.dll\"/>") << invalidDll;
    QTest::newRow("a/b.dll") << QByteArray("<ProviderDefinition Dll=\"a/b.dll\"/>") << invalidDll;
    QTest::newRow("a\\b.dll") << QByteArray("<ProviderDefinition Dll=\"a\\b.dll\"/>") << invalidDll;
    QTest::newRow("..") << QByteArray("<ProviderDefinition Dll=\"..\"/>") << invalidDll;
    // A manifest that does not read whole is refused with where it broke off: one that is
    // no XML, and one past the bounds of every outside document (50,000 levels overflowed
    // the XML reader).
    QTest::newRow("not XML") << QByteArray("<ProviderDefinition")
                             << QStringLiteral("Invalid provider install xml (line 1, column 19: Premature end of document.)");
    QTest::newRow("50,000 deep") << "<ProviderDefinition Dll=\"KSFixture.dll\">" + QByteArray("<a>").repeated(50000)
                                           + QByteArray("</a>").repeated(50000) + "</ProviderDefinition>"
                                 << QStringLiteral("Invalid provider install xml (line 1, column 808: Elements nested "
                                                   "deeper than 256 levels.)");
    QTest::newRow("expanding") << "<!DOCTYPE p [<!ENTITY e \"" + QByteArray(4000, 'x')
                                          + "\">]><ProviderDefinition Dll=\"KSFixture.dll\"><Requires Dll=\""
                                          + QByteArray("&e;").repeated(2000) + "\"/></ProviderDefinition>"
                               << QStringLiteral("Invalid provider install xml (line 1, column 14: The document type "
                                                 "declares entities or other markup (an internal subset), which no "
                                                 "outside document may.)");
    // Well-formed, and read whole before: blanks after its end take it past 1 MB.
    QTest::newRow("past 1 MB") << "<ProviderDefinition Dll=\"KSFixture.dll\"/>" + QByteArray(1024 * 1024, ' ')
                               << QStringLiteral("Invalid provider install xml (larger than 1 MB)");
}

// A manifest error ends the install before anything is extracted or registered; the
// manifest copy goes and the error is the installer's last error.
void tst_ProviderPackages::manifestErrors()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QString, error);

    const QString package = providerPackage(QStringLiteral("fixture.zip"), manifest);
    const QByteArray listBefore = fx.read(QStringLiteral("providers/providers.xml"));
    QVERIFY(!installProvider(package, &providers, true, nullptr));
    QCOMPARE(installerLastError(), error);
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("pvmanifest.xml"))));
    QVERIFY(!QFile::exists(fx.path(libraryName())));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("x.dll"))));
    QCOMPARE(fx.read(QStringLiteral("providers/providers.xml")), listBefore);
    QVERIFY(providers.isEmpty());
}

// A provider manifest past the bounds of an outside document is refused with where it
// broke off, before anything is extracted or registered.
void tst_ProviderPackages::hostileManifest_data()
{
    QTest::addColumn<QByteArray>("manifest");
    // At a manifest's bound.
    for (const HostileXml::Document &d : HostileXml::documents("ProviderDefinition", "a", 1024 * 1024))
        QTest::newRow(d.name) << d.bytes;
}

void tst_ProviderPackages::hostileManifest()
{
    QFETCH(QByteArray, manifest);
    const QString package = providerPackage(QStringLiteral("fixture.zip"), manifest);
    const QByteArray listBefore = fx.read(QStringLiteral("providers/providers.xml"));
    QVERIFY(!installProvider(package, &providers, true, nullptr));
    QVERIFY2(installerLastError().startsWith(QStringLiteral("Invalid provider install xml (line ")),
             qPrintable(installerLastError()));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("pvmanifest.xml"))));
    QCOMPARE(fx.read(QStringLiteral("providers/providers.xml")), listBefore);
    QVERIFY(providers.isEmpty());
}

void tst_ProviderPackages::missingProviderList()
{
    QVERIFY(QFile::remove(fx.path(QStringLiteral("providers/providers.xml"))));
    const QString package = providerPackage(QStringLiteral("fixture.zip"), fixtureManifest);
    QVERIFY(!installProvider(package, &providers, true, nullptr));
    QCOMPARE(installerLastError(), QStringLiteral("Could not open providers.xml."));
    QVERIFY(!QFile::exists(fx.path(libraryName())));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("pvmanifest.xml"))));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("providers/providers.xml"))));
    QVERIFY(providers.isEmpty());
}

// The list is written beside itself and renamed over: when the new one cannot be written,
// the old one stays whole and the install fails like an unreadable list.
void tst_ProviderPackages::failedProviderListWrite()
{
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("providers/providers.tmp/blocked"))));
    const QByteArray listBefore = fx.read(QStringLiteral("providers/providers.xml"));
    const QString package = providerPackage(QStringLiteral("fixture.zip"), fixtureManifest);
    QVERIFY(!installProvider(package, &providers, true, nullptr));
    QCOMPARE(installerLastError(), QStringLiteral("Could not write providers.xml."));
    QCOMPARE(fx.read(QStringLiteral("providers/providers.xml")), listBefore);
    QVERIFY(!QFile::exists(fx.path(libraryName())));
    QVERIFY(providers.isEmpty());
}

// Only ".zip" (in that case) is extracted; the manifest of any other package is still read
// and its library registered.
void tst_ProviderPackages::packageEndingInUpperCaseZip()
{
    const QString package = providerPackage(QStringLiteral("FIXTURE.ZIP"), fixtureManifest);
    QVERIFY(installProvider(package, &providers, true, nullptr));
    QVERIFY(!QFile::exists(fx.path(libraryName())));
    QCOMPARE(providerElements(QStringLiteral("KSFixture.dll")), 1);
    QCOMPARE(versionOf(providers, QStringLiteral("ksfixture.dll")), QStringLiteral("0.0.0"));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("pvmanifest.xml"))));
}

void tst_ProviderPackages::emptyPath()
{
    setInstallerLastError(QStringLiteral("earlier"));
    Progress progress;
    const QByteArray listBefore = fx.read(QStringLiteral("providers/providers.xml"));
    QVERIFY(!installProvider(QString(), &providers, true, &progress));
    QVERIFY(progress.steps.isEmpty());
    // Every install starts with no error: an earlier one does not stay.
    QCOMPARE(installerLastError(), QString());
    QCOMPARE(fx.read(QStringLiteral("providers/providers.xml")), listBefore);
}

// A manifest named directly is read where it is and deleted there; nothing is extracted,
// and the provider list gets its library.
void tst_ProviderPackages::namedManifest()
{
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("manifests"))));
    QVERIFY(fx.write(QStringLiteral("manifests/fixture.xml"), fixtureManifest));
    QVERIFY(installProvider(fx.path(QStringLiteral("manifests/fixture.xml")), &providers, false, nullptr));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("manifests/fixture.xml"))));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("pvmanifest.xml"))));
    QCOMPARE(providerElements(QStringLiteral("KSFixture.dll")), 1);

    // Once installed, a manifest named directly compares the installed library with
    // itself: nothing happens, and the manifest stays.
    QVERIFY(fx.write(QStringLiteral("manifests/fixture.xml"), fixtureManifest));
    const QByteArray listBefore = fx.read(QStringLiteral("providers/providers.xml"));
    QVERIFY(installProvider(fx.path(QStringLiteral("manifests/fixture.xml")), &providers, false, nullptr));
    QVERIFY(QFile::exists(fx.path(QStringLiteral("manifests/fixture.xml"))));
    QCOMPARE(fx.read(QStringLiteral("providers/providers.xml")), listBefore);
}

// A needs B, and B needs A (and C needs itself): each install ends, the package already
// under way further up giving false at once.
void tst_ProviderPackages::requirementCycles()
{
    providerPackage(QStringLiteral("a.zip"),
                    "<ProviderDefinition Dll=\"KSFixture.dll\"><Requires Dll=\"b.dll\" AIP=\"b.zip\"/>"
                    "</ProviderDefinition>");
    QVERIFY(ZipFixture::write(fx.path(QStringLiteral("b.zip")),
                              build({file("manifest.xml", "<ProviderDefinition Dll=\"b.dll\"><Requires Dll=\"KSFixture.dll\" "
                                                          "Manifest=\"./a.zip\"/></ProviderDefinition>")})));
    QVERIFY(installProvider(fx.path(QStringLiteral("a.zip")), &providers, true, nullptr));
    QCOMPARE(providerElements(QStringLiteral("KSFixture.dll")), 1);
    QCOMPARE(providerElements(QStringLiteral("b.dll")), 1);
    QStringList keys = providers.keys();
    keys.sort();
    QCOMPARE(keys, QStringList({QStringLiteral("b.dll"), QStringLiteral("ksfixture.dll")}));

    QVERIFY(ZipFixture::write(fx.path(QStringLiteral("c.zip")),
                              build({file("manifest.xml", "<ProviderDefinition Dll=\"c.dll\"><Requires Dll=\"c.dll\" "
                                                          "AIP=\"c.zip\"/></ProviderDefinition>")})));
    QVERIFY(installProvider(fx.path(QStringLiteral("c.zip")), &providers, true, nullptr));
    QCOMPARE(providerElements(QStringLiteral("c.dll")), 1);
}

// Through a widget package: a required provider that is not installed comes from the
// package the requirement names; one without a package is passed over and the widget
// still installs.
void tst_ProviderPackages::widgetRequirements()
{
    providerPackage(QStringLiteral("packages/fixture.zip"), fixtureManifest);
    const QString widget = fx.package(
        QStringLiteral("clock.zip"),
        {file("manifest.xml",
              "<WidgetDefinition><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\" Icon=\"clock/icon.xml\"/>"
              "<UniqueID Value=\"clock\" Version=\"1\"/>"
              "<Requires Dll=\"KSFixture.dll\" Version=\"1.2\" InstallManifest=\"packages/fixture.zip\"/>"
              "<Requires Dll=\"KSNowhere.dll\" Version=\"1\"/></WidgetDefinition>"),
         file("objects/clock/clock.xml", "<Group/>"), file("objects/clock/icon.xml", "<Image/>")});
    Providers installed = readInstalledProviders();
    const QHash<QString, InstalledWidgetRecord> widgets = readInstalledWidgets();
    QVERIFY(installWidgetPackage(widget, &installed, &widgets, nullptr));
    QCOMPARE(fx.read(libraryName()), library(false));
    QCOMPARE(providerElements(QStringLiteral("KSFixture.dll")), 1);
    QCOMPARE(providerElements(QStringLiteral("KSNowhere.dll")), 0);
    QCOMPARE(versionOf(installed, QStringLiteral("ksfixture.dll")), QStringLiteral("1.2.0"));
    QVERIFY(fx.read(QStringLiteral("widgets.xml")).contains("UniqueId=\"clock\""));
}

void tst_ProviderPackages::namedManifestOnlyFromPackage_data()
{
    QTest::addColumn<QString>("named");      // the manifest path a requirement names
    QTest::addColumn<bool>("fromProvider");  // named by a provider package's Requires, not the widget's
    QTest::addColumn<bool>("registered");    // whether the provider x.dll ends in the list
    for (bool fromProvider : {false, true}) {
        const char *via = fromProvider ? " (through a provider)" : "";
        for (const char *named : {"widgets.xml", "providers/providers.xml", "configurators/simple.xml",
                                  "uninstall/other.xml", "main.xml", "./pv/../main.xml"})
            QTest::newRow(qPrintable(QString::fromLatin1(named) + QLatin1String(via)))
                << QString::fromLatin1(named) << fromProvider << false;
        // A manifest the widget package brought is read and deleted, as always.
        QTest::newRow(qPrintable(QStringLiteral("brought") + QLatin1String(via)))
            << QStringLiteral("pv/x.xml") << fromProvider << true;
    }
}

// A manifest named directly by a requirement is deleted after its install: only one that
// this install's package brought is used. Anything else (the catalogue, the provider
// list, the definitions, another record, a person's file) stays whole and the provider
// is not installed; the widget installs all the same.
void tst_ProviderPackages::namedManifestOnlyFromPackage()
{
    QFETCH(QString, named);
    QFETCH(bool, fromProvider);
    QFETCH(bool, registered);
    QVERIFY(fx.write(QStringLiteral("uninstall/other.xml"), "<Uninstall><File Name=\"x\"/></Uninstall>"));
    QVERIFY(fx.write(QStringLiteral("main.xml"), "<Root/>"));
    QHash<QString, QByteArray> before;
    for (const QString &f : {QStringLiteral("configurators/simple.xml"), QStringLiteral("uninstall/other.xml"),
                             QStringLiteral("main.xml")})
        before.insert(f, fx.read(f));

    QByteArray requires = "<Requires Dll=\"x.dll\" InstallManifest=\"" + named.toUtf8() + "\"/>";
    if (fromProvider) {
        QVERIFY(ZipFixture::write(fx.path(QStringLiteral("p.zip")),
                                  build({file("manifest.xml", "<ProviderDefinition Dll=\"p.dll\"><Requires Dll=\"x.dll\" "
                                                              "Manifest=\"" + named.toUtf8() + "\"/></ProviderDefinition>")})));
        requires = "<Requires Dll=\"p.dll\" InstallManifest=\"p.zip\"/>";
    }
    const QString widget = fx.package(
        QStringLiteral("clock.zip"),
        {file("manifest.xml", "<WidgetDefinition><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\" "
                              "Icon=\"clock/icon.xml\"/><UniqueID Value=\"clock\"/>" + requires + "</WidgetDefinition>"),
         file("pv/x.xml", "<ProviderDefinition Dll=\"x.dll\"/>"), file("objects/clock/clock.xml", "<Group/>"),
         file("objects/clock/icon.xml", "<Image/>")});
    Providers installed = readInstalledProviders();
    const QHash<QString, InstalledWidgetRecord> widgets = readInstalledWidgets();
    QVERIFY2(installWidgetPackage(widget, &installed, &widgets, nullptr), qPrintable(installerLastError()));

    QCOMPARE(providerElements(QStringLiteral("x.dll")), registered ? 1 : 0);
    QCOMPARE(QFile::exists(fx.path(QStringLiteral("pv/x.xml"))), !registered);
    // The catalogue and the provider list are rewritten by the install, whole.
    for (const QString &f : {QStringLiteral("configurators/simple.xml"), QStringLiteral("uninstall/other.xml"),
                             QStringLiteral("main.xml")})
        QVERIFY2(fx.read(f) == before.value(f), qPrintable(f));
    QVERIFY(fx.read(QStringLiteral("widgets.xml")).contains("UniqueId=\"old\""));
    QVERIFY(fx.read(QStringLiteral("widgets.xml")).contains("UniqueId=\"clock\""));
    QVERIFY(fx.read(QStringLiteral("providers/providers.xml")).contains("KSMainProvider.dll"));
}

// A provider package whose manifest entry is marked as a folder has no manifest: the
// install fails without leaving a folder "pvmanifest.xml", and a folder already standing
// there (left by an older installer) goes at the next install.
void tst_ProviderPackages::manifestEntryMarkedAsFolder()
{
    ZipFixture::Item marked = file("manifest.xml", fixtureManifest);
    marked.external = 0x10;
    QVERIFY(ZipFixture::write(fx.path(QStringLiteral("p.zip")), build({marked})));
    QVERIFY(!installProvider(fx.path(QStringLiteral("p.zip")), &providers, true, nullptr));
    QCOMPARE(installerLastError(), "Could not get manifest.xml from " + fx.path(QStringLiteral("p.zip")));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("pvmanifest.xml"))));

    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("pvmanifest.xml/inner"))));
    QVERIFY(installProvider(providerPackage(QStringLiteral("good.zip"), fixtureManifest), &providers, true, nullptr));
    QCOMPARE(providerElements(QStringLiteral("KSFixture.dll")), 1);
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("pvmanifest.xml"))));
}

// A provider package replaces files only under "providers/" (its library): a person's
// file it also holds stays as it was. One that does not fit on the disk is neither
// extracted nor registered.
void tst_ProviderPackages::writesOnlyItsOwn()
{
    QVERIFY(fx.write(QStringLiteral("main.xml"), "<Root/>"));
    QVERIFY(installLibrary(true));
    const QString package = fx.path(QStringLiteral("p.zip"));
    QVERIFY(ZipFixture::write(package, build({file("manifest.xml", fixtureManifest), file("main.xml", "<Root evil=\"1\"/>"),
                                              file(libraryName().toUtf8(), library(false))})));
    QVERIFY(installProvider(package, &providers, true, nullptr));
    QCOMPARE(fx.read(QStringLiteral("main.xml")), QByteArray("<Root/>"));
    QCOMPARE(fx.read(libraryName()), library(false));

    QVERIFY(installLibrary(true));
    const QByteArray listBefore = fx.read(QStringLiteral("providers/providers.xml"));
    setInstallerFreeSpaceProbe([](const QString &) { return qint64(4096); });
    const bool installed = installProvider(package, &providers, true, nullptr);
    setInstallerFreeSpaceProbe({});
    QVERIFY(!installed);
    QCOMPARE(installerLastError(), "There is not enough free space to install " + package);
    QCOMPARE(fx.read(libraryName()), library(true));
    QCOMPARE(fx.read(QStringLiteral("providers/providers.xml")), listBefore);
}

void tst_ProviderPackages::unusableProviderList_data()
{
    QTest::addColumn<QString>("standing");
    QTest::newRow("a pipe") << "pipe";
    QTest::newRow("a link to a pipe") << "link to pipe";
    QTest::newRow("larger than its bound") << "large";
}

// The provider list is read within the bound the engine reads it with at start: a pipe (or
// a link to one) held the install until somebody wrote to it, and a list of any size was
// read whole and written back larger still. Nothing is extracted, and what stands there
// stays as it is.
void tst_ProviderPackages::unusableProviderList()
{
    QFETCH(QString, standing);
    const QString path = fx.path(QStringLiteral("providers/providers.xml"));
    const QString fifo = fx.tmp->path() + QStringLiteral("/outside/fifo");
    std::unique_ptr<FifoTrap> trap;
    QByteArray large;
    if (standing == QLatin1String("large")) {
        // Well-formed: blanks follow its end, past the bound of 1 MB.
        large = fx.read(QStringLiteral("providers/providers.xml")) + QByteArray(1024 * 1024, ' ');
        QVERIFY(fx.write(QStringLiteral("providers/providers.xml"), large));
    } else {
        QVERIFY(QFile::remove(path));
        const bool linked = standing == QLatin1String("link to pipe");
        trap = std::make_unique<FifoTrap>(linked ? fifo : path);
        QVERIFY(trap->isMade());
        if (linked)
            QVERIFY(QFile::link(fifo, path));
    }
    {
        QVERIFY(readInstalledProviders().isEmpty());
    }
    const QString package = providerPackage(QStringLiteral("fixture.zip"), fixtureManifest);
    QVERIFY(!installProvider(package, &providers, true, nullptr));
    QCOMPARE(installerLastError(), QStringLiteral("Could not open providers.xml."));
    QVERIFY(!QFile::exists(fx.path(libraryName())));
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("pvmanifest.xml"))));
    QVERIFY(providers.isEmpty());
    if (trap) {
        QVERIFY(!trap->sprung());
        QVERIFY(!QFileInfo(path).isFile());
    } else {
        QCOMPARE(fx.read(QStringLiteral("providers/providers.xml")), large);
    }
}

QTEST_MAIN(tst_ProviderPackages)
#include "tst_ProviderPackages.moc"
