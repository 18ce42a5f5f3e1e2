#pragma once

// What the GUI thread posts to the network thread's processor (not exported). Only plain
// values cross: the request's number, its kind and the address; the script's this object
// and callback stay with the GUI thread. And the network's logging category.

#include <QEvent>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcNetwork)

// Fixed event numbers; they go to the processor only, never to the application object.
enum NetworkEventType {
    BeginRequestEventType = 1001,
    ShutdownEventType = 1002
};

struct BeginRequestEvent : QEvent
{
    BeginRequestEvent(int n, int k, const QString &u)
        : QEvent(static_cast<QEvent::Type>(BeginRequestEventType)), number(n), kind(k), url(u)
    {
    }
    int number; // the request's number in the GUI thread's table
    int kind;   // NetworkThread::Kind
    QString url; // the address as the script gave it
};

struct ShutdownEvent : QEvent
{
    ShutdownEvent() : QEvent(static_cast<QEvent::Type>(ShutdownEventType)) {}
};
