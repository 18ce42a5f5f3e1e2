#pragma once

#include <QHash>
#include <QSize>
#include <QString>

#include "PlatformTypes.h"
#include "kestrocore_export.h"

class QImage;
class QPixmap;
class RenderEngine;
class Sound;

// The engine's cache of named images and sounds with reference counts. Names are
// case-insensitive: keys are lower-cased. Every Get is paired with one Remove.
//
// The pixels of the images held are bounded: when they would take more than
// `maxImageBytes`, the pictures loaded from files that were got or drawn the longest ago
// are let go (their pixmaps become empty, their entries, counts and sizes stay) until the
// rest fits, and a picture let go is loaded again, into the same pixmap, by the next
// GetImage of its name or when it is drawn. What shows the cache's pictures draws them
// from here (DrawnImage) and keeps no copy of their pixels, so that a picture let go is
// freed. Pictures that callers made and added count towards the bound but are never let
// go: nothing could make them again.
class KESTROCORE_EXPORT ResourceManager
{
public:
    static constexpr qint64 MaxImageBytes = qint64(128) * 1024 * 1024;

    explicit ResourceManager(qint64 maxImageBytes = MaxImageBytes);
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
    // The picture held under `name` (lower-cased) to draw now, loaded again when it was
    // let go (a file that went meanwhile is said in a warning, without a box); an empty
    // pixmap when none is held.
    const QPixmap &DrawnImage(const QString &name);
    // The size of the picture held under `name` (lower-cased), also while it is let go.
    QSize ImageSize(const QString &name) const;
    void setMaxImageBytes(qint64 bytes) { maxImageBytes = bytes; }

    bool HasSound(QString &name);
    Sound *GetSound(QString &name);
    void AddSound(Sound *sound, QString name);
    void RemoveSound(QString &name);

    RenderEngine *engine = nullptr; // the owning engine, told before a box is shown

private:
    struct ResourceManagerItem
    {
        QPixmap *pixmap = nullptr; // owned once the entry exists
        int refCount = 0;
        bool fromFile = false;     // loaded by GetImage, so it can be loaded again
        bool letGo = false;        // emptied to keep within the bound until got again
        qint64 bytes = 0;          // what its pixels take, as counted in imageBytes
        QSize size;                // of its picture, kept while it is let go
        quint64 lastUse = 0;       // `uses` when it was last got or added
    };
    struct ResourceManagerSItem
    {
        Sound *sound = nullptr; // owned once the entry exists
        int refCount = 0;
    };

    void loadImage(ResourceManagerItem *item, const QString &name);
    void account(ResourceManagerItem *item, const QString &name);
    void forget(ResourceManagerItem *item);

    QHash<QString, ResourceManagerItem *> images; // by lower-cased name
    qint64 maxImageBytes;
    qint64 imageBytes = 0; // the pixels of the images held, not let go
    quint64 uses = 0;      // counts the gets, draws and adds of images
    bool toldLetGo = false; // the first let-go is said in a warning, the others not
    QHash<QString, ResourceManagerSItem *> sounds; // by lower-cased name
};
