#pragma once

#include "InstalledWidgetRecord.h"
#include "InstallerFixture.h"
#include "Installer.h"
#include "MessageBoxes.h"
#include "PlatformTypes.h"
#include "ProviderRecord.h"
#include "WidgetPackage.h"

#include <QDomDocument>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <memory>

// The clock widget that the installer's kill and fault tests install, upgrade and
// uninstall over and over, and what the directory must look like after any of those was
// cut short or failed and the next start has recovered: the widget is either not there at
// all or wholly there in one version (its files with that version's content, its record,
// one settings block), nothing of the installer's work is left lying about, and a listed
// widget uninstalls back to the directory as it was.
namespace ClockRounds {

inline QByteArray manifest(int version, bool force)
{
    const QByteArray v = QByteArray::number(version);
    return "<WidgetDefinition ForceUninstall=\"" + QByteArray(force ? "true" : "false")
        + "\"><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\" Icon=\"clock/icon.xml\"/>"
          "<UniqueID Value=\"clock\" Version=\"" + v + "\"/><Configuration><Config Text=\"V" + v
        + "\" Type=\"boolean\" ConfigPath=\"v" + v + "\"/></Configuration><Uninstall><File Value=\"clock-data.txt\"/>"
          "</Uninstall></WidgetDefinition>";
}

// Every version's files under objects/clock/, with that version's content.
inline QMap<QString, QByteArray> filesOf(int version)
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

inline QList<ZipFixture::Item> itemsOf(int version, bool force)
{
    QList<ZipFixture::Item> items{ZipFixture::file("manifest.xml", manifest(version, force)),
                                  ZipFixture::folder("objects/clock/")};
    const QMap<QString, QByteArray> files = filesOf(version);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        items << ZipFixture::file(it.key().toUtf8(), it.value());
    return items;
}

// The packages the rounds install: version 1, version 2, version 2 with ForceUninstall,
// version 1 with the file objects/clock/data, and version 2 with ForceUninstall and
// objects/clock/data/x.xml (which fails when the way to the catalogue is blocked).
enum Package { Version1, Version2, Forced2, Version1WithData, Forced2WithFolder, PackageCount };

inline QByteArray packageBytes(Package package)
{
    switch (package) {
    case Version1:
        return ZipFixture::build(itemsOf(1, false));
    case Version2:
        return ZipFixture::build(itemsOf(2, false));
    case Forced2:
        return ZipFixture::build(itemsOf(2, true));
    case Version1WithData:
        return ZipFixture::build(itemsOf(1, false) << ZipFixture::file("objects/clock/data", "version 1's data"));
    default:
        return ZipFixture::build(itemsOf(2, true) << ZipFixture::file("objects/clock/data/x.xml", "<Group x=\"2\"/>"));
    }
}

// A fresh application directory in `fx` (its application kept) with the person's own files
// (the Today screen, a layout, another widget's file) and the packages `bytes` written
// beside it as `packages`; `base` is the first such directory, before any widget came.
inline bool setUpDirectory(InstallerFixture &fx, const QByteArray (&bytes)[PackageCount],
                           QString (&packages)[PackageCount], QMap<QString, QByteArray> &base)
{
    fx.tmp.reset();
    if (!fx.setUp() || !fx.write(QStringLiteral("main.xml"), "<Root/>") || !QDir().mkpath(fx.path(QStringLiteral("layouts")))
        || !fx.write(QStringLiteral("layouts/LayoutP0.xml"), "<Layout/>") || !fx.write(QStringLiteral("objects/old.xml"), "<Group/>"))
        return false;
    for (int i = 0; i < PackageCount; ++i) {
        packages[i] = fx.tmp->path() + QStringLiteral("/p%1.zip").arg(i);
        if (!ZipFixture::write(packages[i], bytes[i]))
            return false;
    }
    if (base.isEmpty())
        base = fx.snapshot();
    return true;
}

// Installs one package, answering Yes to the upgrade question.
inline bool installOne(const QString &package)
{
    QHash<QString, ProviderRecord> providers = readInstalledProviders();
    const QHash<QString, InstalledWidgetRecord> widgets = readInstalledWidgets();
    MessageBoxes::queueAnswer(IDYES);
    const bool ok = installWidgetPackage(package, &providers, &widgets, nullptr);
    return ok;
}

// How the directory `fx` stands against `base` (the directory before the widget came), as
// the next start leaves it; empty when all agree. `force`: version 2 came by a forced
// upgrade, which leaves nothing of version 1. With `uninstall`, a listed widget is
// uninstalled and the directory must be `base` again. `tolerated` lists names of the
// installer's own work that may still lie about (the check right after an operation, before
// the next start has cleared them).
inline QStringList inconsistencies(const InstallerFixture &fx, const QMap<QString, QByteArray> &base, bool force,
                                   bool uninstall = true, const QStringList &tolerated = QStringList())
{
    QStringList problems;
    const QMap<QString, QByteArray> now = fx.snapshot();
    auto tolerate = [&tolerated](const QString &key) {
        return std::any_of(tolerated.cbegin(), tolerated.cend(), [&key](const QString &prefix) { return key.startsWith(prefix); });
    };
    // Nothing of the installer's work lies about.
    QStringList leftBehind;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const QString name = it.key().section(QLatin1Char('/'), -1);
        if (!tolerate(it.key())
            && (name.startsWith(QLatin1String(".kx-unzip-")) || it.key().startsWith(QLatin1String("uninstall/install."))
                || it.key().startsWith(QLatin1String("uninstall/unrestored")) || it.key() == QLatin1String("manifest.xml")
                || it.key().endsWith(QLatin1String(".tmp"))))
            leftBehind << it.key();
    }
    for (const QString &key : qAsConst(leftBehind))
        problems << QStringLiteral("left behind: ") + key;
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
            if (!base.contains(it.key()) && !leftBehind.contains(it.key()) && !tolerate(it.key()))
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
    if (!uninstall)
        return problems;

    // And it goes again, back to the directory as it was.
    if (!uninstallWidget(QStringLiteral("clock")))
        return problems << QStringLiteral("does not uninstall: ") + installerLastError();
    const QStringList left = InstallerFixture::differences(base, fx.snapshot());
    if (!left.isEmpty())
        problems << QStringLiteral("after uninstall: ") + left.join(QStringLiteral(", "));
    return problems;
}

// The version of the clock the catalogue lists, 0 when none.
inline int listedVersion(const InstallerFixture &fx)
{
    QDomDocument catalogue;
    if (!catalogue.setContent(fx.read(QStringLiteral("widgets.xml"))))
        return 0;
    for (QDomElement e = catalogue.documentElement().firstChildElement(QStringLiteral("Widget")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Widget"))) {
        if (e.attribute(QStringLiteral("UniqueId")) == QLatin1String("clock"))
            return e.attribute(QStringLiteral("Version")).toInt();
    }
    return 0;
}

} // namespace ClockRounds
