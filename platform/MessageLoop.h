#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

// The calling thread's message queue: messages posted to windows that this thread owns.
// A thread without Qt runs getMessage()/dispatchMessage(); a Qt thread watches wakeFd()
// with a QSocketNotifier and calls processPending().
class KESTROPLATFORM_EXPORT MessageLoop
{
public:
    // Blocks until a message arrives; false for WM_QUIT.
    static bool getMessage(MSG &msg);
    // Waits at most timeoutMs; false when nothing came (msg.message is then WM_NULL) or
    // for WM_QUIT (msg.message is WM_QUIT).
    static bool getMessage(MSG &msg, int timeoutMs);
    static bool peekMessage(MSG &msg, bool remove);
    static LRESULT dispatchMessage(const MSG &msg);
    // Dispatches every message queued for this thread when called (a WM_QUIT among them
    // is dropped: such a thread ends through its own event loop); returns how many.
    static int processPending();
    static void postQuitMessage(int exitCode);
    // A descriptor that is readable while this thread has messages queued.
    static int wakeFd();
};
