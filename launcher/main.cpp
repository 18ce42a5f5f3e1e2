// KSTR, the launcher: the process the engine runs in. The Today item starts it with
// "-today", its window's handle and its module handle; the launcher puts the engine's
// container into that window, builds the application object and runs the event loop
// until the container ends it.

#include "AppContainer.h"
#include "Application.h"
#include "DeviceWindows.h"
#include "LauncherArguments.h"
#include "MessageBoxes.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>

Q_LOGGING_CATEGORY(lcLauncher, "kestrox.launcher", QtWarningMsg)

// Tells the user that the program only runs inside the Today screen. In tests the box is
// recorded; where no one could see a box (no display), the text goes to the log.
static void showNotTodayMessage()
{
    const QString text = QCoreApplication::translate("KSTR", "This application only works as a today plugin.");
    if (MessageBoxes::sinkActive()) {
        MessageBoxes::show("Error", text.toStdString());
        return;
    }
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        qCWarning(lcLauncher).noquote() << text;
        return;
    }
    QMessageBox::information(nullptr, QStringLiteral("Error"), text, QMessageBox::Ok, QMessageBox::NoButton);
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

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
    bool reported = false;
    QObject::connect(&container, &AppContainer::wresized, &app, [&app, &reported](const QSize &size) {
        if (!reported && app.isInitialized()) {
            reported = true;
            qCDebug(lcLauncher) << "start-up complete at" << size;
        }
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
