// Writes the seed archives of the ZIP reader's fuzz target into a folder (by default its
// kept corpus): ordinary widget and provider packages, and the hostile shapes the reader
// and the installer must refuse. Run after changing a seed:
//   cmake --build build --target zip_seeds && build/tests/bin/zip_seeds tests/fuzz/zip/corpus
#include "ZipFixture.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace ZipFixture;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KESTROX_SOURCE_DIR "/tests/fuzz/zip/corpus");
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(dir));
        return 1;
    }
    Item secret = file("secret.txt", "secret");
    secret.password = "pw";
    Item stamped = file("objects/clock/clock.kso", "<Group/>");
    stamped.localExtra = timestampBlock(7, {1700000000, 1700000001, 1700000002});
    Item manifestFolder = file("manifest.xml", "<WidgetDefinition/>");
    manifestFolder.external = 0x10;
    const QList<QPair<QString, QList<Item>>> seeds{
        {"widget-package.zip",
         {file("manifest.xml", "<WidgetDefinition><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.kso\" "
                               "Icon=\"clock/icon.kso\"/><UniqueID Value=\"clock\" Version=\"1.5\"/></WidgetDefinition>"),
          folder("objects/"), folder("objects/clock/"), stamped, file("objects/clock/icon.kso", "<Image/>")}},
        {"provider-package.zip",
         {file("MANIFEST.XML", "<ProviderDefinition Dll=\"KSPhoneProvider.dll\"/>"), folder("providers/"),
          file("providers/KSPhoneProvider.dll", QByteArray(300, 'x'))}},
        {"hostile-names.zip",
         {file("C:\\Windows\\x.dll", "x"), file("..\\..\\evil.txt", "e"), file("/etc/passwd", "p"),
          file(QByteArray("../").repeated(40) + "tmp/evil.txt", "t"), file("a/..", "d"), file("evil\x01.txt", "c")}},
        {"unix-nonregular.zip",
         {unixItem("link", "/etc/passwd", 0120777), unixItem("fifo", "", 010644), unixItem("dir/", "", 040755),
          unixItem("file", "f", 0100644)}},
        {"encrypted.zip", {secret, file("plain.txt", "plain")}},
        // A manifest marked as a folder, the installer's own files, and a name deeper than
        // the device's paths.
        {"installer-names.zip",
         {manifestFolder, folder("pvmanifest.xml/"), file("widgets.xml", "<Widgets/>"),
          file("uninstall/other.xml", "<Uninstall/>"), file("layouts/LayoutP0.xml", "<Layout/>"),
          file(QByteArray("x/").repeated(140) + "f.txt", "f")}},
        // Four megabytes of zeros in a few kilobytes.
        {"zeros.zip", {file("zeros.bin", QByteArray(4 * 1024 * 1024, '\0'))}},
    };
    for (const auto &seed : seeds) {
        if (!write(dir + QLatin1Char('/') + seed.first, build(seed.second))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(seed.first));
            return 1;
        }
    }
    // Entries sharing their bytes: fifty records of one local entry of 100 MB of zeros
    // (about 100 KB), and an entry within another's data.
    const QList<QPair<QString, QByteArray>> shapes{
        {"fifty-records-of-one-100mb-entry.zip",
         listedManyTimes(file("objects/big000.bin", QByteArray(100 * 1024 * 1024, '\0')), 50)},
        {"entry-within-another.zip", nested("holder.bin", file("inner.txt", "inner data"))},
        // Sizes in ZIP64 extra fields, once as they are and once stating more than the data.
        {"zip64-sizes.zip", zip64({file("manifest.xml", "<WidgetDefinition/>"), file("objects/a.xml", QByteArray(3000, 'a'))})},
        {"zip64-sizes-overstated.zip", zip64({file("objects/a.xml", "<Group/>")}, 1024 * 1024)},
    };
    for (const auto &shape : shapes) {
        if (!write(dir + QLatin1Char('/') + shape.first, shape.second)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(shape.first));
            return 1;
        }
    }
    return 0;
}
