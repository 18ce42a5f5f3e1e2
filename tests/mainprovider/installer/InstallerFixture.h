#pragma once

#include "RecordingApplication.h"
#include "ZipFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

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

    QString package(const QString &name, const QList<ZipFixture::Item> &items) const
    {
        const QString file = tmp->path() + QStringLiteral("/") + name;
        return ZipFixture::write(file, ZipFixture::build(items)) ? file : QString();
    }
};
