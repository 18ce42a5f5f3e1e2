#pragma once

#include <QHash>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>

#include "PlatformTypes.h"
#include "kestrocore_export.h"

class QImage;
class QPixmap;
class RenderEngine;
class Sound;

// The engine's cache of named images and sounds with reference counts. Names are
// case-insensitive: keys are lower-cased. Every Get is paired with one Remove.
//
// The pixels of the images held are bounded by `maxImageBytes`, but never at the cost of
// what the screen shows: what shows the cache's pictures draws them from here (DrawnImage)
// and keeps no copy of their pixels. Past the bound, the pictures loaded from files that
// were not drawn in the last two frames are let go, those got or drawn the longest ago
// first (their pixmaps become empty, their entries, counts and sizes stay), and each is
// loaded again when it is drawn or got again. A picture got and not drawn yet counts like
// any other: a script or a widget that gets many pictures before they are drawn holds no
// more than the bound (and the picture it got last). When what is drawn still takes more,
// a picture drawn smaller than it is held is made as small as it is drawn (in steps of
// halves, down to an eighth), and what is left is kept over the bound (said once in a
// warning): a screen that shows more than the bound is not decoded again for every frame.
// A frame is the paints of the engine's view and the draws of pictures in one turn of the
// event loop (a paint that draws none of the cache's pictures is a frame too). A get holds
// the bound at once, a frame once it has been drawn: a picture is not let go in the frame
// that is about to draw it.
// A picture let go is decoded again no larger than it is drawn. Pictures that callers made
// and added count towards the bound but are never let go: nothing could make them again.
//
// A picture whose file cannot be loaded is said once in the "Image Error" box, with the
// reason. One that was let go and whose file then failed to load again keeps what it has
// at hand (nothing, or its pixels at a smaller size) and is tried again once its file has
// changed: when it is drawn, and every RetryMilliseconds, after which the scene is drawn
// again.
class KESTROCORE_EXPORT ResourceManager
{
public:
    static constexpr qint64 MaxImageBytes = qint64(128) * 1024 * 1024;
    static constexpr int RetryMilliseconds = 1000; // a failed reload looks at its file again
    static constexpr int MaxShrink = 8;            // a picture drawn smaller is held at 1/8 at least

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
    // The picture held under `name` (lower-cased) to draw now, `scale` device pixels to a
    // pixel of the picture (a pixmap held smaller than the picture is drawn at its size);
    // loaded again when it was let go or is held smaller than it is now drawn. An empty
    // pixmap when none is held or none could be loaded.
    const QPixmap &DrawnImage(const QString &name, qreal scale = 1);
    // The size of the picture held under `name` (lower-cased), also while it is let go or
    // held smaller.
    QSize ImageSize(const QString &name) const;
    void setMaxImageBytes(qint64 bytes) { maxImageBytes = bytes; }

    bool HasSound(QString &name);
    Sound *GetSound(QString &name);
    void AddSound(Sound *sound, QString name);
    void RemoveSound(QString &name);

RenderEngine *engine = nullptr; // the owning engine, told before a box is shown

private:
    // What a picture's file was when a load of it failed, to see that it changed.
    struct FileState
    {
        bool exists = false;
        qint64 size = -1;
        qint64 modified = 0; // ms since the epoch, of its contents
        qint64 changed = 0;  // ms since the epoch, of its contents, name or permissions
        bool operator==(const FileState &o) const
        {
            return exists == o.exists && size == o.size && modified == o.modified && changed == o.changed;
        }
    };
    struct ResourceManagerItem
    {
        QPixmap *pixmap = nullptr; // owned once the entry exists
        int refCount = 0;
        bool fromFile = false;     // loaded by GetImage, so it can be loaded again
        bool letGo = false;        // emptied to keep within the bound until drawn or got again
        qint64 bytes = 0;          // what its pixels take, as counted in imageBytes
        QSize size;                // of its picture, kept while it is let go or held smaller
        int shrink = 1;            // its pixmap holds the picture at 1/shrink of its size
        quint64 lastUse = 0;       // `uses` when it was last got, drawn or added
        quint64 drawnFrame = 0;    // the last frame that drew it
        int drawnShrink = MaxShrink;       // the least shrink it was drawn at in drawnFrame
        int drawnShrinkBefore = MaxShrink; // and in the frame before, when it was drawn then
        bool failed = false;       // its last reload failed: tried again when its file changed
        FileState failedFile;      // its file at that failure
    };
    struct ResourceManagerSItem
    {
        Sound *sound = nullptr; // owned once the entry exists
        int refCount = 0;
    };

    bool loadImage(ResourceManagerItem *item, const QString &name, int shrink);
    void count(ResourceManagerItem *item);
    void forget(ResourceManagerItem *item);
    void trim(const ResourceManagerItem *current);
    static FileState fileStateOf(const QString &name);
    static bool mayLoad(const ResourceManagerItem *item, const QString &name);
    bool drawnLately(const ResourceManagerItem *item) const;
    int neededShrink(const ResourceManagerItem *item) const;
    void drawing();
    void frameDrawn();
    void watchPaints();
    void scheduleRetry();
    void retryFailed();
    void sayFailure(const QString &name, int problem, bool now);

    QHash<QString, ResourceManagerItem *> images; // by lower-cased name
    qint64 maxImageBytes;
    qint64 imageBytes = 0; // the pixels of the images held, not let go
    quint64 uses = 0;      // counts the gets, draws and adds of images
    quint64 frame = 0;     // counts the frames drawn (a frame: the paints and draws of one turn of the event loop)
    bool frameOpen = false; // a frame is being drawn: its turn of the event loop has not ended
    std::unique_ptr<QObject> paintWatch; // notes the paints of the engine's view as frames
    QPointer<QObject> watchedViewport;   // the viewport it filters
    std::shared_ptr<bool> alive = std::make_shared<bool>(true); // seen by the end of a frame
    bool toldLetGo = false; // the first let-go is said in a warning, the others not
    bool toldKept = false;  // so is the first time what is drawn is kept over the bound
    bool retryScheduled = false; // a look at the failed reloads' files is due
    QHash<QString, int> said; // the failure last said of each name, until it loads
    QHash<QString, ResourceManagerSItem *> sounds; // by lower-cased name
};
