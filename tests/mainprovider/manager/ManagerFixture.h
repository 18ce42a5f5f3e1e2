#pragma once

// The core with the main provider, offscreen, over a temporary application directory in
// a stand-in Today screen. The directory holds the default screen files (main.xml,
// window.xml, the widgets-bar files and their pictures) and, unless a test asks for the
// whole default directory, a catalogue of fixture widgets whose scripts log their handler
// calls to the global script array `log`:
//   clock, dice  ordinary widgets (60 x 40 and 30 x 30)
//   note         a generator (40 x 40)
//   WLOCK        the drag-lock widget (30 x 30)
//   broken       a widget whose object file does not exist
// Every widget object logs "<id>.<handler>", every icon "icon <id>.<handler>", for
// "onWidgetLoad", "onUnload" and "onWidgetClosing".

#include "AppContainer.h"
#include "Application.h"
#include "DeviceFolder.h"
#include "DeviceWindows.h"
#include "KSMainProvider.h"
#include "KSObject.h"
#include "MessageBoxes.h"
#include "ObjectTimer.h"
#include "ProviderAccess.h"
#include "ShellFixture.h"
#include "SystemMetrics.h"
#include "WidgetInfo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

struct ManagerFixture
{
    ShellFixture shell;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<AppContainer> container;
    Application *app = nullptr;
    KSMainProvider *provider = nullptr;

    // Test mode, the application's names and settings format; false when message boxes
    // would be shown instead of recorded.
    static bool initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
        QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        return MessageBoxes::sinkActive();
    }

    // A fresh device folder, settings and application directory. With `wholeDefault` the
    // directory is a copy of the default one; otherwise its screen files and the fixture
    // widgets. False when the directory could not be laid out.
    bool init(bool wholeDefault = false)
    {
        QDir(QString::fromStdString(DeviceFolder::path())).removeRecursively();
        DeviceFolder::reset();
        QSettings settings;
        settings.clear();
        settings.sync();
        MessageBoxes::clearRecords();
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid())
            return false;
        const QString source = QStringLiteral(KESTROX_SOURCE_DIR "/appdir");
        if (wholeDefault) {
            copyTree(source, path());
        } else {
            for (const char *file : {"main.xml", "window.xml", "widgetsbar.xml", "widgetsbar.vga.xml"}) {
                if (!QFile::copy(source + QLatin1Char('/') + QLatin1String(file), path(file)))
                    return false;
            }
            for (const char *folder : {"images/app", "images/backgrounds", "sounds", "providers"})
                copyTree(source + QLatin1Char('/') + QLatin1String(folder), path(folder));
            if (!writeFixtureWidgets())
                return false;
        }
        // The default provider list names the command and the phone provider too.
        const QString plugin = QStringLiteral(KSMAINPROVIDER_PLUGIN);
        const QString commands = QStringLiteral(KSCOMMANDPROVIDER_PLUGIN);
        const QString phone = QStringLiteral(KSPHONEPROVIDER_PLUGIN);
        if (!QFile::link(plugin, path("providers/KSMainProvider.") + QFileInfo(plugin).suffix())
            || !QFile::link(commands, path("providers/KSCommandProvider.") + QFileInfo(commands).suffix())
            || !QFile::link(phone, path("providers/KSPhoneProvider.") + QFileInfo(phone).suffix())
            || !QDir().mkpath(path("layouts")))
            return false;
        shell.build();
        return true;
    }

    void cleanup()
    {
        stop();
        shell.tearDown();
        dir.reset();
        SystemMetrics::setScreenSize(240, 320);
    }

    // Constructs the application (the provider loads) and ends its start-up with the
    // view's first size, as the Today item does. With `embedded` false the container is a
    // top-level window of its own instead of a child of the stand-in item window. With
    // `withProvider` false a start without the main provider goes on too. False when the
    // provider is missing (and asked for) or start-up did not end.
    bool start(QSize size = QSize(240, 294), bool embedded = true, bool withProvider = true)
    {
        QString appPath = dir->path();
        RenderEngine::setAppPath(appPath);
        container = std::make_unique<AppContainer>(embedded ? shell.item : 0, 0);
        if (!embedded)
            container->resize(size);
        container->show();
        app = new Application(container.get());
        QObject::connect(container.get(), &AppContainer::wresized, app, &Application::resizeApp);
        IProvider *loaded = app->getProvider(QStringLiteral("VIRiv"));
        if (withProvider && !loaded)
            return false;
        // A provider of another kind may stand under the main provider's name.
        provider = qobject_cast<KSMainProvider *>(IApplication::providerObject(QStringLiteral("VIRiv")));
        return DeviceWindows::postMessage(container->containerWindow(), WM_LAUNCHER_SIZE, 0,
                                          MAKELPARAM(size.width(), size.height()))
            && QTest::qWaitFor([this] { return app->isInitialized(); });
    }

    // Turns the screen and hands the view its new size as the Today item does: false when
    // the engine did not take the new orientation and width.
    bool turn(bool landscape)
    {
        const QSize screen = landscape ? QSize(320, 240) : QSize(240, 320);
        const QSize view = landscape ? QSize(320, 214) : QSize(240, 294);
        return SystemMetrics::setScreenSize(screen.width(), screen.height())
            && DeviceWindows::postMessage(container->containerWindow(), WM_LAUNCHER_SIZE, 0,
                                          MAKELPARAM(view.width(), view.height()))
            && QTest::qWaitFor([&] { return app->landscape() == landscape; }) && app->width() == view.width();
    }

    // Shuts the application down (the provider saves and unloads).
    void stop()
    {
        delete app;
        app = nullptr;
        provider = nullptr;
        container.reset();
    }

    QString path(const QString &relative = QString()) const
    {
        return relative.isEmpty() ? dir->path() : dir->path() + QLatin1Char('/') + relative;
    }
    QString path(const char *relative) const { return path(QString::fromLatin1(relative)); }

    // Writes the whole file, making its folder: false when it could not.
    static bool write(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        return QDir().mkpath(QFileInfo(file).absolutePath()) && f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && f.write(bytes) == bytes.size() && f.flush();
    }

    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void copyTree(const QString &from, const QString &to)
    {
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = to + file.mid(from.size());
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile::copy(file, target);
        }
    }

    // A widget object that logs its handler calls; every part drags the whole widget.
    static QByteArray loggingObject(int w, int h, const char *colour, const char *prefix)
    {
        return QStringLiteral(
                   "<Root Size=\"%1;%2\">"
                   "<Shape Id=\"body\" Type=\"Rectangle\" Values=\"0;0;%1;%2\" FillColor=\"%3\" LineColor=\"%3\" "
                   "DragTarget=\"root\"/>"
                   "<Script>"
                   "var self = this;"
                   "function note(what) { if (typeof log == 'undefined') log = []; log.push('%4' + self.id + '.' + "
                   "what); }"
                   "this.onWidgetLoad = function() { note('onWidgetLoad'); };"
                   "this.onUnload = function() { note('onUnload'); };"
                   "this.onWidgetClosing = function() { note('onWidgetClosing'); };"
                   "</Script></Root>")
            .arg(w)
            .arg(h)
            .arg(QLatin1String(colour), QLatin1String(prefix))
            .toUtf8();
    }

    bool writeFixtureWidgets()
    {
        const QByteArray catalogue =
            "<Widgets>"
            "<Widget UniqueId=\"clock\" Widget=\"objects/clock.xml\" Icon=\"objects/clock.icon.xml\"/>"
            "<Widget UniqueId=\"note\" Widget=\"objects/note.xml\" Icon=\"objects/note.icon.xml\" "
            "Generator=\"true\"/>"
            "<Widget UniqueId=\"dice\" Widget=\"objects/dice.xml\" Icon=\"objects/dice.icon.xml\"/>"
            "<Widget UniqueId=\"WLOCK\" Widget=\"objects/wlock.xml\" Icon=\"objects/wlock.icon.xml\"/>"
            "<Widget UniqueId=\"broken\" Widget=\"objects/missing.xml\" Icon=\"objects/broken.icon.xml\"/>"
            "</Widgets>";
        bool written = write(path("widgets.xml"), catalogue)
            && write(path("objects/clock.xml"), loggingObject(60, 40, "E74C3C", ""))
            && write(path("objects/dice.xml"), loggingObject(30, 30, "3498DB", ""))
            && write(path("objects/note.xml"), loggingObject(40, 40, "F1C40F", ""))
            && write(path("objects/wlock.xml"), loggingObject(30, 30, "2ECC71", ""));
        for (const char *name : {"clock", "note", "dice", "wlock", "broken"})
            written = written && write(path(QStringLiteral("objects/%1.icon.xml").arg(QLatin1String(name))),
                                       loggingObject(30, 30, "95A5A6", "icon "));
        return written;
    }

    // Writes the portrait layout file of set 0 before start-up: entries
    // "name|x|y|hidden|window" separated by ";".
    bool writeLayout(const QString &entries, const QString &set = QStringLiteral("0"))
    {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Layout>";
        for (const QString &entry : entries.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList f = entry.split(QLatin1Char('|'));
            xml += QStringLiteral("<WidgetInfo Name=\"%1\" X=\"%2\" Y=\"%3\" Z=\"0.5\" H=\"%4\" W=\"%5\"/>")
                       .arg(f.at(0), f.at(1), f.at(2), f.at(3), f.at(4))
                       .toUtf8();
        }
        xml += "<Background FileName=\"images/backgrounds/BackP.png\"/></Layout>";
        return write(path(QStringLiteral("layouts/LayoutP") + set + QStringLiteral(".xml")), xml);
    }

    // A finger on the view, as a person's: press, moves with the button held, release.
    void send(QEvent::Type type, QPointF scenePos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        const QPointF local = app->mapFromScene(scenePos);
        QMouseEvent event(type, local, app->viewport()->mapToGlobal(local.toPoint()), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(app->viewport(), &event);
    }
    void drag(QPointF from, QPointF to, int steps = 4)
    {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i)
            send(QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    void tap(QPointF at)
    {
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    // The scene point at the middle of an object.
    static QPointF middleOf(KSObject *o)
    {
        return o->GetItem()->mapToScene(QPointF(o->cmiddleX(), o->cmiddleY()));
    }

    // Scripts.
    QScriptValue run(const QString &script) { return app->Execute(script); }
    QString log() { return run(QStringLiteral("typeof log == 'undefined' ? '' : log.join(',')")).toString(); }
    void clearLog() { run(QStringLiteral("log = []")); }

    // Screen objects.
    KSObject *find(const QString &objectPath)
    {
        QString p = objectPath;
        return app->FindObject(p);
    }
    KSObject *window(int n) { return find(QStringLiteral("MAIN.WidgetsContainerMask.WidgetsContainer%1").arg(n)); }
    KSObject *bar() { return find(QStringLiteral("MAIN.WidgetsBarMask.WidgetsBar")); }
    KSObject *hidden() { return find(QStringLiteral("MAIN.HiddenWidgets")); }

    // The live children of an object, by id, in the tree's order (oldest first).
    static QStringList childIds(KSObject *parent)
    {
        QStringList ids;
        if (!parent)
            return ids;
        for (KSObject *child : parent->children) {
            if (!child->isMarkedForDeletion())
                ids.prepend(child->id);
        }
        return ids;
    }
    KSObject *child(KSObject *parent, const QString &id)
    {
        if (!parent)
            return nullptr;
        for (KSObject *c : parent->children) {
            if (c->id == id && !c->isMarkedForDeletion())
                return c;
        }
        return nullptr;
    }

    // The live objects of the windows, as "<window>:<id>(x,y)", window by window.
    QString shown()
    {
        QStringList out;
        for (int w = 0; w < 3; ++w) {
            KSObject *container = window(w);
            if (!container)
                continue;
            QStringList ids = childIds(container);
            ids.sort();
            for (const QString &id : ids) {
                KSObject *o = child(container, id);
                out << QStringLiteral("%1:%2(%3,%4)")
                           .arg(QString::number(w), id, QString::number(o->x()), QString::number(o->y()));
            }
        }
        return out.join(QLatin1Char(' '));
    }
    QString hiddenIds()
    {
        QStringList ids = childIds(hidden());
        ids.sort();
        return ids.join(QLatin1Char(' '));
    }
    // The widget icons in the bar, sorted; the bar's settings icon of main.xml is no widget's.
    QString barIds()
    {
        QStringList ids = childIds(bar());
        ids.removeAll(QStringLiteral("Settings"));
        ids.sort();
        return ids.join(QLatin1Char(' '));
    }
    // The current layout half's entries as "<name>(x,y,window[,hidden])", sorted.
    QString layout()
    {
        QStringList out;
        for (const WidgetInfo &e : in(provider, &ProviderAccess::layoutSets).store().snapshot()) {
            out << QStringLiteral("%1(%2,%3,%4%5)")
                       .arg(e.name, e.x, e.y, QString::number(e.window),
                            e.hidden ? QStringLiteral(",hidden") : QString());
        }
        out.sort();
        return out.join(QLatin1Char(' '));
    }
    // The current layout set and window, as scripts ask for them.
    int currentLayout() { return run(QStringLiteral("VIRiv.currentLayout()")).toInt32(); }
    int currentWindow() { return run(QStringLiteral("VIRiv.currentWindow()")).toInt32(); }
    // The window each layout set last showed in an orientation (0 portrait, 1 landscape),
    // set by set.
    QVector<int> rememberedWindows(int orientation)
    {
        const ViewPlace &place = in(provider, &ProviderAccess::place);
        QVector<int> windows;
        for (int set = 0; set < place.layoutCount(); ++set)
            windows << place.rememberedWindow(orientation, set);
        return windows;
    }
    // Has a layout set remember a window of an orientation, as leaving the set there would.
    void rememberWindow(int orientation, int set, int window)
    {
        ViewPlace &place = in(provider, &ProviderAccess::place);
        const int current = place.layout();
        place.setLayout(set);
        place.rememberWindow(orientation, window);
        place.setLayout(current);
    }
    QString instanceIds(int half = 0)
    {
        QStringList ids = in(provider, &ProviderAccess::instances)[half].keys();
        ids.sort();
        return ids.join(QLatin1Char(' '));
    }

    static QStringList boxTexts()
    {
        QStringList texts;
        for (const MessageBoxes::Record &r : MessageBoxes::records())
            texts << QString::fromStdString(r.title) + QStringLiteral(": ") + QString::fromStdString(r.text);
        return texts;
    }
};
