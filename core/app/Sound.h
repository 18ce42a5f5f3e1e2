#pragma once

#include <QString>

#include "PlatformTypes.h"
#include "kestrocore_export.h"

// A sound file that can be played without waiting (through an open handle) or
// synchronously (by its path).
class KESTROCORE_EXPORT Sound
{
public:
    Sound(QString path, bool preload);
    ~Sound();
    Sound(const Sound &) = delete;
    Sound &operator=(const Sound &) = delete;

    void playAsync();
    void play();
    bool isNull() const;

    QString path;    // the file, when it existed at construction; empty otherwise
    HANDLE handle = 0; // the open sound, 0 while not open
};
