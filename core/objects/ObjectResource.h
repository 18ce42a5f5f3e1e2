#pragma once

#include <QString>

class Sound;

// One image or sound a widget object holds in the engine's resource cache.
struct ObjectResource
{
    enum Kind { Image = 1, SoundKind = 2 };

    QString name;          // the path given (lower-cased for images)
    int kind = Image;      // 1 image, 2 sound
    Sound *sound = nullptr; // the cached sound, for sounds only
};
