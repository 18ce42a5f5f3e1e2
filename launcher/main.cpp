// KSTR, the launcher: the process the engine runs in. The Today item starts it with
// "-today", its window's handle and its module handle; the launcher puts the engine's
// container into that window, builds the application object and runs the event loop
// until the container ends it.

#include "AppContainer.h"
#include "Application.h"
#include "DeviceWindows.h"
#include "InstanceLock.h"
#include "LauncherArguments.h"
#include "MessageBoxes.h"
#include "WindowedStart.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>

Q_LOGGING_CATEGORY(lcLauncher, "kestrox.launcher", QtWarningMsg)

// Tells the user that the program only runs inside the Today screen, through the one
// entry every box of the system takes. The application object, which shows the engine's
// boxes, does not exist here: on a screen a person can see, the launcher shows this one
// box itself; in tests the entry records it, and with no screen at all it writes it out.
static void showNotTodayMessage()
{
    const QString text = QCoreApplication::translate("KSTR", "This application only works as a today plugin.");
    const QString platform = QGuiApplication::platformName();
    const bool seen = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    if (seen && !MessageBoxes::sinkActive()) {
        MessageBoxes::setHandler([](const MessageBoxes::Record &box) {
            QMessageBox::information(nullptr, QString::fromStdString(box.title), QString::fromStdString(box.text),
                                     QMessageBox::Ok, QMessageBox::NoButton);
            return static_cast<int>(IDOK);
        });
    }
    MessageBoxes::show("Error", text.toStdString());
    MessageBoxes::setHandler(MessageBoxes::Handler());
}

// The windows of the plug-ins (the installer's window, the widget selector, the pickers,
// the boxes) take the engine's view as their parent, and Qt, as it shows one, makes the
// view's window its transient parent. That window stands inside the Today screen's window,
// not at the top, so Qt says it "must be a top level window" and shows the window without
// one, which is what the engine wants there. That note is left out; every other message
// goes on as before.
static QtMessageHandler earlierHandler = nullptr;

static void leaveOutTransientParentNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.endsWith(QLatin1String("must be a top level window.")))
        return;
    if (earlierHandler)
        earlierHandler(type, context, message);
}

// Lets one launcher run per program path, as the system's entry does: a second start
// brings the running one's window forward and ends. False when this one must end.
static bool firstInstance(InstanceLock &lock)
{
    const std::string name =
        InstanceLock::nameForProgram("KSTR", QCoreApplication::applicationFilePath().toStdString());
    switch (lock.acquire(name)) {
    case InstanceLock::Acquired:
        return true;
    case InstanceLock::HeldElsewhere: {
        InstanceLock::Holder running;
        if (InstanceLock::holder(name, running) && running.window && DeviceWindows::isWindow(running.window) &&
            DeviceWindows::ownerProcess(running.window) == running.pid)
            DeviceWindows::setForegroundWindow(running.window);
        qCDebug(lcLauncher) << "another launcher of this program runs, process" << running.pid;
        return false;
    }
    case InstanceLock::Unavailable:
        break;
    }
    // Without a usable device folder nothing else works either; the start goes on.
    qCWarning(lcLauncher) << "the instance lock" << QString::fromStdString(name) << "cannot be made";
    return true;
}

int main(int argc, char *argv[])
{
    WindowedStart windowed;
    QApplication application(argc, argv);
    windowed.applicationMade([] { QAccessible::isActive(); });
    earlierHandler = qInstallMessageHandler(leaveOutTransientParentNotes);
    InstanceLock instance; // held for the whole run
    if (!firstInstance(instance))
        return 0;

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const LauncherArguments start = LauncherArguments::parse(arguments);
    if (!start.valid) {
        showNotTodayMessage();
        return 0;
    }

    // The container outlives the application object, whose clean-up still uses it.
    AppContainer container(start.itemWindow, start.instance);
    container.show();
    Application app(&container);
    QObject::connect(&container, &AppContainer::wresized, &app, &Application::resizeApp);
    instance.setWindow(container.containerWindow());
    bool reported = false;
    QObject::connect(&container, &AppContainer::wresized, &app, [&app, &reported](const QSize &size) {
        if (!reported && app.isInitialized()) {
            reported = true;
            qCDebug(lcLauncher) << "start-up complete at" << size;
        }
    });
    QObject::connect(&app, &IApplication::landscapeChanged, &app, [&app](bool landscape) {
        qCDebug(lcLauncher) << (landscape ? "turned to landscape at" : "turned to portrait at") << app.size();
    });

    // Announce the container to the item, which answers with the size to take. A window
    // that is gone already means the Today screen that started us is gone: nothing to do.
    if (!DeviceWindows::postMessage(start.itemWindow, WM_LAUNCHER_SIZE,
                                    static_cast<WPARAM>(container.containerWindow()), 0)) {
        qCWarning(lcLauncher) << "the Today item's window" << start.itemWindow << "does not exist";
        return 0;
    }

    application.exec();
    return 0;
}
