#pragma once

#include "IProgressHandler.h"
#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "InstallerFixture.h"
#include "MessageBoxes.h"
#include "PlatformTypes.h"
#include "ProviderRecord.h"
#include "WidgetPackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QStandardPaths>

#include <algorithm>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

// What the tests of widget packages share: a temporary application directory, packages of
// the clock and of other widgets, installs in this process or in a child (one that dies
// at a given progress report), and the widget's record and the directory's files as they
// read them.
class WidgetPackagesFixture
{
protected:
    // The test case's settings (of the application `name`) and message boxes; false when
    // the message-box sink is not in place.
    static bool setUpCase(const char *name)
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("KestroXTest"));
        QCoreApplication::setApplicationName(QLatin1String(name));
        return MessageBoxes::sinkActive();
    }
    // A new application directory, with no message box recorded.
    bool setUp()
    {
        MessageBoxes::clearRecords();
        return fx.setUp();
    }

    struct Progress : IProgressHandler
    {
        QList<int> steps;
        void onprogress(int percent) override { steps << percent; }
    };
    using Providers = QHash<QString, ProviderRecord>;
    using Widgets = QHash<QString, InstalledWidgetRecord>;

    QString clockPackage(const QByteArray &manifest, const QString &name = QStringLiteral("clock.zip"));
    bool install(const QString &package, Progress *progress = nullptr);
    static QByteArray manifestOf(const QByteArray &version, const QByteArray &icon = "clock/icon.xml",
                                 const QByteArray &extra = QByteArray());
    QStringList appFiles() const;
    // Version 1 or 2 of the clock with its settings block, each with a file of its own
    // (a.xml, c.xml), version 2 with ForceUninstall as given, and `extra` entries.
    QString clockVersion(int version, bool force = false, const QList<ZipFixture::Item> &extra = {});
    // Installs `package` in a child process that `prepare` sets up first (limits, a user),
    // answering Yes to an upgrade; whether it installed, and the installer's last error.
    bool installInChild(const QString &package, const std::function<void()> &prepare, QString *error);
    // Installs `package` in a child that ends at the first progress report `dies` picks,
    // answering Yes to an upgrade; whether it ended there.
    bool installDyingAt(const QString &package, const std::function<bool(int percent)> &dies);
    // The paths the widget's record lists ("File objects/…", "Directory objects/…"),
    // relative to the application directory.
    QStringList recordOf(const QString &uniqueId) const;
    // A package of the widget `id` in `version` with its object and icon files
    // (objects/<id>/w.xml and i.xml), `manifestExtra` inside its manifest and `extra`
    // entries.
    QString widgetPackage(const QByteArray &id, const QByteArray &version, const QList<ZipFixture::Item> &extra = {},
                          const QByteArray &manifestExtra = QByteArray());

    InstallerFixture fx;
};

inline QByteArray WidgetPackagesFixture::manifestOf(const QByteArray &version, const QByteArray &icon,
                                                    const QByteArray &extra)
{
    return "<WidgetDefinition><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\" Icon=\"" + icon
        + "\" About=\"Time\"/><UniqueID Value=\"clock\" Version=\"" + version + "\"/>" + extra + "</WidgetDefinition>";
}

inline QString WidgetPackagesFixture::clockPackage(const QByteArray &manifest, const QString &name)
{
    using namespace ZipFixture;
    return fx.package(name, {file("manifest.xml", manifest), folder("objects/"), folder("objects/clock/"),
                             file("objects/clock/clock.xml", "<Group/>"), file("objects/clock/icon.xml", "<Image/>")});
}

inline bool WidgetPackagesFixture::install(const QString &package, Progress *progress)
{
    Providers providers = readInstalledProviders();
    const Widgets widgets = readInstalledWidgets();
    const bool ok = installWidgetPackage(package, &providers, &widgets, progress);
    return ok;
}

inline QString WidgetPackagesFixture::clockVersion(int version, bool force, const QList<ZipFixture::Item> &extra)
{
    const QByteArray v = QByteArray::number(version);
    const QByteArray manifest = "<WidgetDefinition ForceUninstall=\"" + QByteArray(force ? "true" : "false")
        + "\"><Widget FriendlyName=\"Clock\" Widget=\"clock/clock.xml\" Icon=\"clock/icon.xml\"/>"
          "<UniqueID Value=\"clock\" Version=\"" + v + "\"/><Configuration><Config Text=\"V" + v
        + "\" Type=\"boolean\" ConfigPath=\"v" + v + "\"/></Configuration></WidgetDefinition>";
    using namespace ZipFixture;
    QList<Item> items{file("manifest.xml", manifest), file("objects/clock/clock.xml", "<Group v=\"" + v + "\"/>"),
                      file("objects/clock/icon.xml", "<Image v=\"" + v + "\"/>"),
                      file(version == 1 ? "objects/clock/a.xml" : "objects/clock/c.xml", "only in " + v)};
    return fx.package(QStringLiteral("clock%1.zip").arg(version), items + extra);
}

inline bool WidgetPackagesFixture::installInChild(const QString &package, const std::function<void()> &prepare,
                                                  QString *error)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        ::close(channel[0]);
        prepare();
        MessageBoxes::queueAnswer(IDYES);
        const bool ok = install(package);
        const QByteArray said = installerLastError().toUtf8();
        const bool told = ::write(channel[1], said.constData(), size_t(said.size())) == said.size();
        _exit(told ? (ok ? 0 : 1) : 2);
    }
    ::close(channel[1]);
    QByteArray said;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        said.append(buffer, int(std::max<ssize_t>(n, 0)));
    ::close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    *error = QString::fromUtf8(said);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool WidgetPackagesFixture::installDyingAt(const QString &package, const std::function<bool(int)> &dies)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        struct Dying : IProgressHandler
        {
            std::function<bool(int)> dies;
            void onprogress(int percent) override
            {
                if (dies(percent))
                    _exit(3);
            }
        } dying;
        dying.dies = dies;
        MessageBoxes::queueAnswer(IDYES);
        Providers providers = readInstalledProviders();
        const Widgets widgets = readInstalledWidgets();
        installWidgetPackage(package, &providers, &widgets, &dying);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

inline QString WidgetPackagesFixture::widgetPackage(const QByteArray &id, const QByteArray &version,
                                                    const QList<ZipFixture::Item> &extra,
                                                    const QByteArray &manifestExtra)
{
    using namespace ZipFixture;
    const QByteArray manifest = "<WidgetDefinition><Widget FriendlyName=\"" + id + "\" Widget=\"" + id
        + "/w.xml\" Icon=\"" + id + "/i.xml\"/><UniqueID Value=\"" + id + "\" Version=\"" + version + "\"/>"
        + manifestExtra + "</WidgetDefinition>";
    return fx.package(QString::fromUtf8(id + version) + QStringLiteral(".zip"),
                      QList<Item>{file("manifest.xml", manifest), file("objects/" + id + "/w.xml", "<Group/>"),
                                  file("objects/" + id + "/i.xml", "<Image/>")}
                          + extra);
}

inline QStringList WidgetPackagesFixture::recordOf(const QString &uniqueId) const
{
    QDomDocument record;
    if (!record.setContent(fx.read(QStringLiteral("uninstall/") + uniqueId + QStringLiteral(".xml"))))
        return {QStringLiteral("(no record)")};
    const QString app = QDir(fx.appDir()).absolutePath() + QLatin1Char('/');
    QStringList listed;
    for (QDomElement e = record.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        listed << e.tagName() + QLatin1Char(' ') + QDir::cleanPath(e.attribute(QStringLiteral("Name"))).mid(app.size());
    return listed;
}

inline QStringList WidgetPackagesFixture::appFiles() const
{
    QStringList files;
    QDirIterator it(fx.appDir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(fx.appDir().size());
    files.sort();
    return files;
}
