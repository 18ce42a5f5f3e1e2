#pragma once

// The files the shell was asked to start, as the device journal records them
// ("shell.execute"), from the moment start() is called until stop().

#include "Journal.h"

#include <QMutex>
#include <QStringList>

struct LaunchJournal
{
    void start()
    {
        QMutexLocker lock(&mutex);
        files.clear();
        Journal::setHook([this](const Journal::Entry &e) {
            if (e.kind != "shell.execute")
                return;
            QMutexLocker lock(&mutex);
            for (const auto &field : e.fields) {
                if (field.first == "file")
                    files << QString::fromStdString(field.second);
            }
        });
    }
    void stop() { Journal::setHook(nullptr); }
    ~LaunchJournal() { stop(); }

    QStringList launched()
    {
        QMutexLocker lock(&mutex);
        return files;
    }

private:
    QMutex mutex;
    QStringList files;
};
