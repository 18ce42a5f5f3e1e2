#include "PWThread.h"

#include "Application.h"
#include "ApplicationEvents_p.h"
#include "NamedEvent.h"
#include "PointToPointQueue.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstring>
#include <vector>

Q_LOGGING_CATEGORY(lcPower, "kestrox.core.power", QtWarningMsg)

namespace {

// A power broadcast record: message type, flags and the state name's length in bytes
// (32 bits each), then the state name in UTF-16.
const int RecordHeaderSize = 12;

std::uint32_t readU32(const std::vector<char> &bytes, int offset)
{
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

} // namespace

PWThread::PWThread(HANDLE queue, Application *app, HANDLE stop)
    : QThread(nullptr), messageQueue(queue), application(app), stopEvent(stop)
{
}

void PWThread::run()
{
    const HANDLE handles[2] = {messageQueue, stopEvent};
    std::vector<char> message;
    message.reserve(1024); // the queue's largest message
    // Any other end of the wait (the stop event, a closed handle) ends the thread.
    while (NamedEvent::waitAny(handles, 2, NamedEvent::Infinite) == NamedEvent::Signalled0) {
        if (!PointToPointQueue::read(messageQueue, message))
            continue;
        const int size = static_cast<int>(message.size());
        if (size < RecordHeaderSize) {
            qCDebug(lcPower) << "short power record dropped," << size << "bytes";
            continue;
        }
        const std::uint32_t type = readU32(message, 0);
        const std::uint32_t flags = readU32(message, 4);
        // The name is only as long as the bytes that really arrived.
        const std::uint32_t nameBytes = qMin<std::uint32_t>(readU32(message, 8), std::uint32_t(size - RecordHeaderSize));
        const QString state = QString::fromUtf16(reinterpret_cast<const char16_t *>(message.data() + RecordHeaderSize),
                                                 int(nameBytes / 2));
        qCDebug(lcPower) << "power record" << Qt::hex << type << flags << state;
        // Resume notifications are read and dropped; every transition raises one event.
        if (type & PBT_TRANSITION)
            QCoreApplication::postEvent(application, new PowerEvent((flags & POWER_STATE_ON) != 0));
    }
    stopped = true;
}
