#include "MessageLoop.h"

#include "WindowSystem_p.h"

bool MessageLoop::getMessage(MSG &msg)
{
    WindowSystem::currentQueue()->take(msg, true, -1);
    return msg.message != WM_QUIT;
}

bool MessageLoop::getMessage(MSG &msg, int timeoutMs)
{
    if (!WindowSystem::currentQueue()->take(msg, true, timeoutMs < 0 ? 0 : timeoutMs)) {
        msg = MSG();
        return false;
    }
    return msg.message != WM_QUIT;
}

bool MessageLoop::peekMessage(MSG &msg, bool remove)
{
    return WindowSystem::currentQueue()->take(msg, remove, 0);
}

LRESULT MessageLoop::dispatchMessage(const MSG &msg)
{
    return WindowSystem::dispatch(msg);
}

int MessageLoop::processPending()
{
    // Only what is queued now: messages posted by the procedures themselves wait for the
    // next call (wakeFd stays readable for them), so a procedure that posts to itself
    // cannot keep this loop going for ever.
    const std::deque<MSG> all = WindowSystem::currentQueue()->takeAll();
    int count = 0;
    for (const MSG &msg : all) {
        if (msg.message == WM_QUIT)
            continue; // an event-loop thread ends its own way
        WindowSystem::dispatch(msg);
        ++count;
    }
    return count;
}

void MessageLoop::postQuitMessage(int exitCode)
{
    MSG msg;
    msg.message = WM_QUIT;
    msg.wParam = static_cast<WPARAM>(exitCode);
    WindowSystem::currentQueue()->push(msg);
}

int MessageLoop::wakeFd()
{
    return WindowSystem::currentQueue()->wakeFd;
}
