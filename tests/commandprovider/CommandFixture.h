#pragma once

// The core with the main and the command provider, offscreen, over a temporary
// application directory (see ManagerFixture), with helpers to run scripts that call KSCmd
// and to wait for what they hand back.

#include "KSCommandProvider.h"
#include "ManagerFixture.h"
#include "ThreadProbe.h"

#include <QScriptValue>
#include <QThread>

struct CommandFixture : ManagerFixture
{
    ThreadProbe probe;

    // False when start-up did not end or the command provider is missing.
    bool start()
    {
        if (!ManagerFixture::start() || !KSCommandProvider::instance())
            return false;
        app->SetVariable(QStringLiteral("probe"), app->newQObject(&probe));
        return true;
    }

    QScriptValue run(const QString &script) { return app->Execute(script); }
    QScriptValue run(const char *script) { return run(QString::fromUtf8(script)); }

    // Waits until the queued commands ran and what they posted to the GUI thread arrived.
    void settle()
    {
        app->clearCommands();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};
