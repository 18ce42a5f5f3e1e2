/*
 * Wraps a sound file for the shell's sound calls: the constructor resolves the path ignoring
 * letter case and may open a handle, playAsync opens the handle when it is first needed, and the
 * destructor closes it.
 */
#include "Sound.h"

#include "CaseInsensitivePath.h"
#include "ShellSound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

HANDLE openSound(const QString &path)
{
    HANDLE h = 0;
    // A negative result counts as failure, and 0 stays the mark of a sound that is not open.
    if (ShellSound::open(QFile::encodeName(path).toStdString(), &h) < 0)
        return 0;
    return h;
}

} // namespace

Sound::Sound(QString p, bool preload)
{
    const QString file = CaseInsensitivePath::resolve(p);
    if (QFileInfo(file).exists())
        path = QDir::toNativeSeparators(file);
    if (preload)
        handle = openSound(path);
}

Sound::~Sound()
{
    if (handle)
        ShellSound::close(handle);
}

void Sound::playAsync()
{
    if (!handle)
        handle = openSound(path);
    if (!handle)
        return;
    ShellSound::playAsync(handle, 0);
}

void Sound::play()
{
    ShellSound::playSync(QFile::encodeName(path).toStdString(), 0);
}

bool Sound::isNull() const
{
    return path.isEmpty();
}
