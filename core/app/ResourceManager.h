#pragma once

#include <QHash>
#include <QString>

#include "PlatformTypes.h"
#include "kestrocore_export.h"

class QImage;
class QPixmap;
class Sound;

// The engine's cache of named images and sounds with reference counts. Names are
// case-insensitive: keys are lower-cased. Every Get is paired with one Remove.
class KESTROCORE_EXPORT ResourceManager
{
public:
    ResourceManager();
    ~ResourceManager();
    ResourceManager(const ResourceManager &) = delete;
    ResourceManager &operator=(const ResourceManager &) = delete;

    // The picture in the file at `path` through the engine's bounded decoder: only a
    // regular file (no pipe or device, nor a link to one) within PictureReader::MaxFileSize,
    // and only a PNG, JPEG, BMP, GIF (its first frame) or ICO picture within PictureReader's
    // pixel bounds; an SVG, whose pictures can name other files, is none. A null image for
    // any other, said in a warning unless the file is missing.
    static QImage readPicture(const QString &path);

    bool HasImage(QString &name);
    QPixmap *GetImage(QString &name);
    void AddImage(QPixmap *pixmap, QString name);
    void AddImage(HBITMAP bitmap, QString name);
    void RemoveImage(QString &name);

    bool HasSound(QString &name);
    Sound *GetSound(QString &name);
    void AddSound(Sound *sound, QString name);
    void RemoveSound(QString &name);

private:
    struct ResourceManagerItem
    {
        QPixmap *pixmap = nullptr; // owned once the entry exists
        int refCount = 0;
    };
    struct ResourceManagerSItem
    {
        Sound *sound = nullptr; // owned once the entry exists
        int refCount = 0;
    };

    QHash<QString, ResourceManagerItem *> images; // by lower-cased name
    QHash<QString, ResourceManagerSItem *> sounds; // by lower-cased name
};
