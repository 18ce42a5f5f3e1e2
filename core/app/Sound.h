#pragma once

#include <QString>

#include "PlatformTypes.h"
#include "kestrocore_export.h"

// A sound file prepared for the shell's sound calls: played without waiting through an
// open handle, or synchronously by its path.
class KESTROCORE_EXPORT Sound
{
public:
    // Keeps the path only when the file exists (found ignoring letter case, as on the
    // device); with `preload` the file is opened at once.
    Sound(QString path, bool preload);
    ~Sound();
    Sound(const Sound &) = delete;
    Sound &operator=(const Sound &) = delete;

    // Plays without waiting, opening the file first when it is not open yet; a file that
    // cannot be opened stays silent.
    void playAsync();
    // Plays the file by its path and returns when it has finished.
    void play();
    // The file did not exist when the sound was made.
    bool isNull() const;

    QString path;      // the file, when it existed at construction; empty otherwise
    HANDLE handle = 0; // the open sound, 0 while not open
};
