#pragma once

// A private X server (Xvfb) for a test, with the openbox window manager on it when asked,
// and the X tools a person's run is driven and read with: xdotool (pointer, keys, window
// search), xprop and xwininfo.

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

class XSession
{
public:
    static const int Timeout = 30000; // ms for the server or a tool to answer

    ~XSession() { stop(); }

    // Whether the programs a session needs are installed.
    static bool available(bool windowManager)
    {
        QStringList tools{QStringLiteral("Xvfb"), QStringLiteral("xprop"), QStringLiteral("xwininfo")};
        if (windowManager)
            tools << QStringLiteral("openbox") << QStringLiteral("xdotool");
        for (const QString &tool : tools) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return false;
        }
        return true;
    }

    // Starts the server, which writes its display number once it is ready, and the window
    // manager, which is ready once it names itself on the root window. False when either
    // did not come up.
    bool start(bool windowManager)
    {
        server = std::make_unique<QProcess>();
        server->start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server->waitForStarted(Timeout))
            return false;
        QByteArray display;
        QElapsedTimer waited;
        waited.start();
        while (!display.contains('\n') && waited.elapsed() < Timeout) {
            server->waitForReadyRead(1000);
            display += server->readAllStandardOutput();
        }
        if (!display.contains('\n'))
            return false;
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display.trimmed()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!windowManager)
            return true;
        manager = std::make_unique<QProcess>();
        manager->setProcessEnvironment(env);
        manager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        manager->start(QStandardPaths::findExecutable(QStringLiteral("openbox")), {QStringLiteral("--sm-disable")});
        if (!manager->waitForStarted(Timeout))
            return false;
        waited.restart();
        while (waited.elapsed() < Timeout) {
            if (run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QLatin1String("window id")))
                return true;
            manager->waitForFinished(100);
            if (manager->state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    void stop()
    {
        for (std::unique_ptr<QProcess> *process : {&manager, &server}) {
            if (*process && (*process)->state() != QProcess::NotRunning) {
                (*process)->terminate();
                (*process)->waitForFinished(Timeout);
            }
            process->reset();
        }
    }

    // The environment of a program of the session.
    const QProcessEnvironment &environment() const { return env; }

    // Runs an X tool in the session; what it wrote.
    QString run(const QString &tool, const QStringList &arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStandardPaths::findExecutable(tool), arguments);
        p.waitForFinished(Timeout);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The top-level windows whose name is exactly `name`.
    QList<quint64> windowsNamed(const QString &name) const
    {
        QList<quint64> ids;
        const QString found = run(QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                   QLatin1Char('^') + QRegularExpression::escape(name) + QLatin1Char('$')});
        for (const QString &line : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            ids << line.trimmed().toULongLong();
        return ids;
    }

    // What the X server says about a window.
    struct Window
    {
        QRect rect;       // in root coordinates
        QString mapState; // "IsViewable" when it is shown
        quint64 parent = 0;
    };
    Window window(quint64 id) const
    {
        Window info;
        const QString text = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
        const auto number = [&](const char *label) {
            return QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(text).captured(1).toInt();
        };
        info.rect = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                          number("Height"));
        info.mapState = QRegularExpression(QStringLiteral("Map State:\\s+(\\w+)")).match(text).captured(1);
        const QString tree =
            run(QStringLiteral("xwininfo"), {QStringLiteral("-children"), QStringLiteral("-id"), QString::number(id)});
        info.parent = QRegularExpression(QStringLiteral("Parent window id: 0x([0-9a-f]+)"))
                          .match(tree)
                          .captured(1)
                          .toULongLong(nullptr, 16);
        return info;
    }

    // A window's place and size on the screen.
    QRect rect(quint64 id) const { return window(id).rect; }

    // The windows of the root's property (a list of window ids, as the window manager
    // keeps _NET_CLIENT_LIST_STACKING, bottom first), or the one window it names.
    QList<quint64> rootWindows(const char *property) const
    {
        QList<quint64> ids;
        const QString text = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QLatin1String(property)});
        QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("0x([0-9a-f]+)")).globalMatch(text);
        while (it.hasNext())
            ids << it.next().captured(1).toULongLong(nullptr, 16);
        return ids;
    }

    // Returns once the window manager has handled every event sent before this call: it
    // is asked for one more desktop, which it says on the root window when it gets there.
    bool windowManagerCaughtUp() const
    {
        const auto desktops = [this] {
            return run(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")}).trimmed().toInt();
        };
        const int next = desktops() + 1;
        run(QStringLiteral("xdotool"), {QStringLiteral("set_num_desktops"), QString::number(next)});
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < Timeout) {
            if (desktops() == next)
                return true;
        }
        return false;
    }

private:
    std::unique_ptr<QProcess> server;  // Xvfb
    std::unique_ptr<QProcess> manager; // openbox
    QProcessEnvironment env;           // DISPLAY of the server, the X11 platform
};
