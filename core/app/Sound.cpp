#include "Sound.h"

#include <QDir>
#include <QFileInfo>

Sound::Sound(QString p, bool)
{
    if (QFileInfo(p).exists())
        path = QDir::toNativeSeparators(p);
}

Sound::~Sound() = default;

void Sound::playAsync() {}

void Sound::play() {}

bool Sound::isNull() const
{
    return path.isEmpty();
}
