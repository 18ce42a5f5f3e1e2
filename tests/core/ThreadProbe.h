#pragma once

#include <QList>
#include <QObject>
#include <QThread>

// A script-visible object that notes the thread each call of `here` runs on: scripts call
// it from getters and callbacks to show where the engine ran them.
class ThreadProbe : public QObject
{
    Q_OBJECT
public:
    QList<QThread *> threads; // one per call, in order

public slots:
    void here() { threads << QThread::currentThread(); }
};
