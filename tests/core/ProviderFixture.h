#pragma once

// An application started over a temporary application directory whose provider list
// names copies of the test provider plug-in. Each copy is a library of its own with its
// own TestProviderLog, so a test can tell the copies apart.

#include "AppContainer.h"
#include "Application.h"
#include "DeviceFolder.h"
#include "DeviceWindows.h"
#include "MessageBoxes.h"
#include "ShellFixture.h"
#include "testprovider/TestProviderLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

struct ProviderFixture
{
    ShellFixture shell;
    std::unique_ptr<QTemporaryDir> appDir;
    std::unique_ptr<AppContainer> container;
    Application *app = nullptr;

    // A fresh device folder, settings and application directory with an empty providers/.
    void init()
    {
        QDir(QString::fromStdString(DeviceFolder::path())).removeRecursively();
        DeviceFolder::reset();
        QSettings().clear();
        MessageBoxes::clearRecords();
        appDir = std::make_unique<QTemporaryDir>();
        QDir(appDir->path()).mkpath(QStringLiteral("providers"));
        // The engine caches the default click sound of the application directory.
        QDir(appDir->path()).mkpath(QStringLiteral("sounds"));
        QFile::copy(QStringLiteral(KESTROX_SOURCE_DIR "/appdir/sounds/click.wav"),
                    appDir->path() + QStringLiteral("/sounds/click.wav"));
        QString path = appDir->path();
        RenderEngine::setAppPath(path);
        shell.build();
    }

    void cleanup()
    {
        delete app;
        app = nullptr;
        container.reset();
        shell.tearDown();
        appDir.reset();
    }

    QString providersDir() const { return appDir->path() + QStringLiteral("/providers/"); }

    // Copies a built plug-in to `dir` as `stem` with the plug-in's own suffix.
    static QString copyPlugin(const QString &plugin, const QString &dir, const QString &stem)
    {
        QDir().mkpath(dir);
        const QString target = QDir(dir).filePath(stem + QLatin1Char('.') + QFileInfo(plugin).suffix());
        QFile::remove(target);
        return QFile::copy(plugin, target) ? target : QString();
    }

    // A copy of the test provider under `dir`, reporting the provider name `name`.
    // `plugin`: the test provider's build, by default the one with its argument reader.
    static TestProviderLog *copyProvider(const QString &dir, const QString &stem,
                                         const QString &name = QStringLiteral("TestProvider"),
                                         const QString &plugin = QStringLiteral(KESTROX_TEST_PROVIDER))
    {
        const QString file = copyPlugin(plugin, dir, stem);
        if (file.isEmpty())
            return nullptr;
        auto logOf = reinterpret_cast<TestProviderLogFunction>(QLibrary::resolve(file, "testProviderLog"));
        if (!logOf)
            return nullptr;
        TestProviderLog *log = logOf();
        log->reset(name);
        return log;
    }

    bool writeList(const QByteArray &xml)
    {
        QFile list(providersDir() + QStringLiteral("providers.xml"));
        return list.open(QIODevice::WriteOnly | QIODevice::Truncate) && list.write(xml) == xml.size() && list.flush();
    }

    static QByteArray listOf(const QStringList &files)
    {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Providers>\n";
        for (const QString &file : files)
            xml += "  <Provider File=\"" + file.toHtmlEscaped().toUtf8() + "\"/>\n";
        return xml + "</Providers>\n";
    }

    // Constructs the application (the providers load here); start-up is not over yet.
    void construct()
    {
        container = std::make_unique<AppContainer>(shell.item, 0);
        container->show();
        app = new Application(container.get());
        QObject::connect(container.get(), &AppContainer::wresized, app, &Application::resizeApp);
    }

    // The first resize ends start-up: the command thread runs from then on. False when
    // start-up did not end.
    bool endStartUp()
    {
        return DeviceWindows::postMessage(container->containerWindow(), WM_LAUNCHER_SIZE, 0, MAKELPARAM(240, 294))
            && QTest::qWaitFor([this] { return app->isInitialized(); });
    }

    QScriptValue run(const QString &script) { return app->Execute(script); }

    static QStringList boxTexts()
    {
        QStringList texts;
        for (const MessageBoxes::Record &r : MessageBoxes::records())
            texts << QString::fromStdString(r.title) + QStringLiteral(": ") + QString::fromStdString(r.text);
        return texts;
    }
};
