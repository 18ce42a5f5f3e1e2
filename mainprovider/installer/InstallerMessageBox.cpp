#include "InstallerMessageBox.h"

#include "PlatformTypes.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// One box handed to the GUI thread: its answer once shown, or abandoned by the thread
// that asked when the boxes were cancelled first.
struct PendingBox
{
    bool done = false;
    bool abandoned = false;
    int answer = 0;
};

struct HandOff
{
    std::mutex mutex;
    std::condition_variable changed; // a box answered, or the boxes cancelled
    bool cancelled = false;
};

HandOff &handOff()
{
    static HandOff *h = new HandOff; // outlives every static destructor
    return *h;
}

// Runs `work` on the GUI thread (app's) and waits for its result; false, with `work`
// never run or its result dropped, when the boxes are cancelled first.
bool runOnGuiThread(QCoreApplication *app, const std::function<int()> &work, int *result)
{
    HandOff &h = handOff();
    auto pending = std::make_shared<PendingBox>();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        if (h.cancelled || QCoreApplication::closingDown())
            return false;
    }
    QMetaObject::invokeMethod(
        app,
        [pending, work] {
            HandOff &h = handOff();
            {
                std::lock_guard<std::mutex> lock(h.mutex);
                if (pending->abandoned)
                    return;
            }
            const int answer = work();
            std::lock_guard<std::mutex> lock(h.mutex);
            pending->answer = answer;
            pending->done = true;
            h.changed.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock<std::mutex> lock(h.mutex);
    h.changed.wait(lock, [&] { return pending->done || h.cancelled; });
    if (!pending->done) {
        pending->abandoned = true;
        return false;
    }
    *result = pending->answer;
    return true;
}

} // namespace

int installerMessageBox(const QString &title, const QString &text, MessageBoxes::Kind kind)
{
    const std::string t = title.toStdString();
    const std::string s = text.toStdString();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return MessageBoxes::show(t, s, kind);
    int answer = 0;
    if (!runOnGuiThread(app, [t, s, kind] { return MessageBoxes::show(t, s, kind); }, &answer))
        return kind == MessageBoxes::Question ? IDNO : IDOK; // as if closed
    return answer;
}

bool installerWaitForGui()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return true;
    int done = 0;
    return runOnGuiThread(app, [] { return 1; }, &done);
}

void setInstallerBoxesCancelled(bool cancelled)
{
    HandOff &h = handOff();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.cancelled = cancelled;
    h.changed.notify_all();
}
