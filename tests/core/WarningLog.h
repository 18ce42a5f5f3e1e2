#pragma once

// Collects the warnings logged while it lives, from any thread, and still passes them on to
// the handler that was there before (so a failing test shows them).

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class WarningLog
{
public:
    WarningLog()
    {
        current() = this;
        previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    WarningLog(const WarningLog &) = delete;
    WarningLog &operator=(const WarningLog &) = delete;

    QStringList texts() const
    {
        QMutexLocker lock(&mutex);
        return warnings;
    }
    // The warnings that hold `part`, joined by line breaks.
    QString matching(const QString &part) const
    {
        QMutexLocker lock(&mutex);
        return warnings.filter(part).join(QLatin1Char('\n'));
    }
    bool contains(const QString &part) const { return !matching(part).isEmpty(); }

private:
    static WarningLog *&current()
    {
        static WarningLog *log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (WarningLog *log = current()) {
            if (type == QtWarningMsg) {
                QMutexLocker lock(&log->mutex);
                log->warnings << message;
            }
            if (log->previous)
                log->previous(type, context, message);
        }
    }

    mutable QMutex mutex;
    QStringList warnings;
    QtMessageHandler previous = nullptr;
};
