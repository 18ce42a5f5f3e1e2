// Widget packages of many entries through the installer, as the install window installs
// them: a package of 65,535 entries (the most a ZIP without ZIP64 lists), which is refused
// for holding more than a package may; one at that bound, installed and uninstalled; and
// one at the bound again in a directory whose folders hold thousands of files already. It
// prints the time each step takes; the figures are read, not asserted. A step that does
// not end as it must (the large package installed, the one at the bound refused) fails
// the program. A tiny run (KESTROX_BENCH_TINY=1) refuses a package of one entry more than
// the bound and installs one of 100 entries among 200 files.
//   bench_LargePackage

#include "BenchEnvironment.h"
#include "BenchTiny.h"
#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "PackageExtractor.h"
#include "ProviderRecord.h"
#include "RecordingApplication.h"
#include "WidgetPackage.h"
#include "ZipFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>

#include <cstdio>

namespace {

// A package of the widget "big" with `entries` entries: its manifest, its object and icon
// files and small files spread over 64 folders.
QByteArray bigPackage(int entries)
{
    QList<ZipFixture::Item> items{
        ZipFixture::file("manifest.xml", "<WidgetDefinition><Widget FriendlyName=\"Big\" Widget=\"big/w.xml\" "
                                         "Icon=\"big/i.xml\"/><UniqueID Value=\"big\" Version=\"1\"/></WidgetDefinition>"),
        ZipFixture::file("objects/big/w.xml", "<Group/>"), ZipFixture::file("objects/big/i.xml", "<Image/>")};
    for (int i = items.size(); i < entries; ++i) {
        ZipFixture::Item item = ZipFixture::file("objects/big/d" + QByteArray::number(i % 64) + "/f"
                                                     + QByteArray::number(i) + ".txt",
                                                 "entry " + QByteArray::number(i));
        item.method = 0;
        items << item;
    }
    return ZipFixture::build(items);
}

bool setUpDirectory(const QString &app)
{
    for (const char *folder : {"objects", "providers", "configurators", "uninstall", "install"}) {
        if (!QDir().mkpath(app + QLatin1String(folder)))
            return false;
    }
    auto write = [&app](const char *name, const QByteArray &bytes) {
        QFile f(app + QLatin1String(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    return write("widgets.xml", "<Widgets/>\n") && write("providers/providers.xml", "<Providers/>\n")
        && write("configurators/simple.xml", "<Configurators/>\n");
}

// Installs the package as the install window does; whether it installed, and how long it
// took.
bool install(const QString &package, qint64 *ms)
{
    QElapsedTimer clock;
    clock.start();
    QHash<QString, ProviderRecord> providers = readInstalledProviders();
    const QHash<QString, InstalledWidgetRecord> widgets = readInstalledWidgets();
    const bool installed = installWidgetPackage(package, &providers, &widgets, nullptr);
    *ms = clock.elapsed();
    return installed;
}

} // namespace

int main(int argc, char **argv)
{
    BenchEnvironment environment;
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KestroXBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_LargePackage"));
    // The settings file an uninstall rewrites lives in a folder of its own.
    QDir().mkpath(QFileInfo(QSettings().fileName()).absolutePath());
    QTemporaryDir dir;
    const QString app = dir.path() + QStringLiteral("/app/");
    if (!dir.isValid() || !setUpDirectory(app))
        return 2;
    RecordingApplication core(app);
    int failures = 0;

    const int largestEntries = BenchTiny::size(65535, PackageExtractor::MaxEntries + 1);
    const int boundEntries = BenchTiny::size(PackageExtractor::MaxEntries, 100);
    const int crowdingFiles = BenchTiny::size(20000, 200);

    const QString largest = dir.path() + QStringLiteral("/largest.zip");
    if (!ZipFixture::write(largest, bigPackage(largestEntries)))
        return 2;
    qint64 ms = 0;
    const bool largestInstalled = install(largest, &ms);
    std::printf("%d entries (%lld bytes): %s after %lld ms: %s\n", largestEntries,
                static_cast<long long>(QFileInfo(largest).size()),
                largestInstalled ? "installed" : "refused", static_cast<long long>(ms),
                qPrintable(installerLastError()));
    failures += largestInstalled ? 1 : 0;

    const QString bound = dir.path() + QStringLiteral("/bound.zip");
    if (!ZipFixture::write(bound, bigPackage(boundEntries)))
        return 2;
    const bool boundInstalled = install(bound, &ms);
    std::printf("%d entries: %s after %lld ms %s\n", boundEntries,
                boundInstalled ? "installed" : "refused", static_cast<long long>(ms), qPrintable(installerLastError()));
    failures += boundInstalled ? 0 : 1;
    QElapsedTimer clock;
    clock.start();
    const bool uninstalled = uninstallWidget(QStringLiteral("big"));
    std::printf("%d entries: uninstalled after %lld ms %s\n", boundEntries,
                static_cast<long long>(clock.elapsed()), qPrintable(installerLastError()));
    failures += uninstalled ? 0 : 1;

    // The folders the package writes in hold many files already (those of another widget
    // that shares them): each folder is listed once, however many entries land in it.
    for (int i = 0; i < crowdingFiles; ++i) {
        QDir().mkpath(app + QStringLiteral("objects/big/d%1").arg(i % 64));
        QFile f(app + QStringLiteral("objects/big/d%1/other%2.txt").arg(i % 64).arg(i));
        if (!f.open(QIODevice::WriteOnly))
            return 2;
    }
    const bool crowdedInstalled = install(bound, &ms);
    std::printf("%d entries among %d files: %s after %lld ms %s\n", boundEntries, crowdingFiles,
                crowdedInstalled ? "installed" : "refused", static_cast<long long>(ms), qPrintable(installerLastError()));
    failures += crowdedInstalled ? 0 : 1;
    return failures == 0 ? 0 : 1;
}
