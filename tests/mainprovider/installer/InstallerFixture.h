#pragma once

#include "IProgressHandler.h"
#include "InstalledWidgetRecord.h"
#include "Installer.h"
#include "MessageBoxes.h"
#include "PlatformTypes.h"
#include "ProviderRecord.h"
#include "RecordingApplication.h"
#include "WidgetPackage.h"
#include "ZipFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

// A temporary application directory with an application that answers it, for the
// installer's tests: the catalogue, the provider list, the configurator definitions and
// the folders the installer expects.
struct InstallerFixture
{
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<RecordingApplication> app;

    // The application directory, ending in "/".
    QString appDir() const { return tmp->path() + QStringLiteral("/app/"); }
    QString path(const QString &relative) const { return appDir() + relative; }

    bool setUp()
    {
        tmp = std::make_unique<QTemporaryDir>();
        if (!tmp->isValid())
            return false;
        const QDir dir(tmp->path());
        for (const char *folder : {"app/objects", "app/providers", "app/configurators", "app/uninstall", "outside"}) {
            if (!dir.mkpath(QString::fromLatin1(folder)))
                return false;
        }
        // An application kept from an earlier directory answers the new one.
        if (app)
            app->dir = appDir();
        else
            app = std::make_unique<RecordingApplication>(appDir());
        return write(QStringLiteral("widgets.xml"), "<Widgets>\n <Widget UniqueId=\"old\" Widget=\"objects/old.xml\" "
                                                    "Icon=\"objects/old.icon.xml\" FriendlyName=\"Old\"/>\n</Widgets>\n")
            && write(QStringLiteral("providers/providers.xml"),
                     "<Providers>\n <Provider File=\"KSMainProvider.dll\"/>\n</Providers>\n")
            && write(QStringLiteral("configurators/simple.xml"), "<Configurators>\n</Configurators>\n");
    }

    void tearDown()
    {
        app.reset();
        tmp.reset();
    }

    bool write(const QString &relative, const QByteArray &bytes) const
    {
        QFile f(path(relative));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

    QByteArray read(const QString &relative) const
    {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // An XML document's elements and attributes in a fixed order (the installer's rewrites
    // order attributes as they like and indent anew); other text as it is.
    static QByteArray canonicalXml(const QByteArray &bytes)
    {
        QDomDocument document;
        if (!document.setContent(bytes))
            return bytes;
        std::function<QByteArray(const QDomElement &)> element = [&element](const QDomElement &e) {
            QStringList attributes;
            const QDomNamedNodeMap map = e.attributes();
            for (int i = 0; i < map.count(); ++i)
                attributes << map.item(i).nodeName() + QLatin1Char('=') + map.item(i).nodeValue();
            attributes.sort();
            QByteArray out = "<" + e.tagName().toUtf8() + " " + attributes.join(QLatin1Char(' ')).toUtf8() + ">";
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
                out += element(c);
            return out + "</>";
        };
        return "xml:" + element(document.documentElement());
    }

    // Everything under the application directory by relative path: a file's content (the
    // catalogue, the provider list and the definitions in canonicalXml form), a folder as
    // "<folder>", a link as "-> " and its target. Two equal snapshots are the same
    // directory as far as a person can tell.
    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> entries;
        QDirIterator it(appDir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            const QString relative = path.mid(appDir().size());
            if (info.isSymLink())
                entries.insert(relative, "-> " + QFile::encodeName(info.symLinkTarget()));
            else if (info.isDir())
                entries.insert(relative, "<folder>");
            else if (relative == QLatin1String("widgets.xml") || relative == QLatin1String("providers/providers.xml")
                     || relative == QLatin1String("configurators/simple.xml"))
                entries.insert(relative, canonicalXml(read(relative)));
            else
                entries.insert(relative, read(relative));
        }
        return entries;
    }

    // What differs between two snapshots, one line per path: "- path" gone, "+ path" new,
    // "~ path" changed.
    static QStringList differences(const QMap<QString, QByteArray> &before, const QMap<QString, QByteArray> &after)
    {
        QStringList lines;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (!after.contains(it.key()))
                lines << QStringLiteral("- ") + it.key();
            else if (after.value(it.key()) != it.value())
                lines << QStringLiteral("~ ") + it.key();
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (!before.contains(it.key()))
                lines << QStringLiteral("+ ") + it.key();
        }
        return lines;
    }

    // Installs `package` as the install window does, with the providers and widgets the
    // application directory lists; whether it installed.
    static bool install(const QString &package)
    {
        QHash<QString, ProviderRecord> providers = readInstalledProviders();
        const QHash<QString, InstalledWidgetRecord> widgets = readInstalledWidgets();
        const bool ok = installWidgetPackage(package, &providers, &widgets, nullptr);
        return ok;
    }

    // The catalogue's widgets, each as its unique id, a space and its version, in order.
    QStringList catalogueIds() const
    {
        QDomDocument catalogue;
        catalogue.setContent(read(QStringLiteral("widgets.xml")));
        QStringList ids;
        for (QDomElement e = catalogue.documentElement().firstChildElement(QStringLiteral("Widget")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("Widget")))
            ids << e.attribute(QStringLiteral("UniqueId")) + QLatin1Char(' ') + e.attribute(QStringLiteral("Version"));
        return ids;
    }

    // Installs `package` in a child process that ends at the progress report `percent` (90:
    // the catalogue is written, the install not committed), answering Yes to an upgrade, as
    // a kill there would; whether it ended there.
    static bool installKilledAt(const QString &package, int percent)
    {
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child == 0) {
            struct Dying : IProgressHandler
            {
                int at = 0;
                void onprogress(int reported) override
                {
                    if (reported == at)
                        ::_exit(3);
                }
            } dying;
            dying.at = percent;
            MessageBoxes::queueAnswer(IDYES);
            QHash<QString, ProviderRecord> providers = readInstalledProviders();
            const QHash<QString, InstalledWidgetRecord> widgets = readInstalledWidgets();
            installWidgetPackage(package, &providers, &widgets, &dying);
            ::_exit(0);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 3;
    }

    QString package(const QString &name, const QList<ZipFixture::Item> &items) const
    {
        const QString file = tmp->path() + QStringLiteral("/") + name;
        return ZipFixture::write(file, ZipFixture::build(items)) ? file : QString();
    }
};
