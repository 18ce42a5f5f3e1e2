#include "ResourceManager.h"

#include "CaseInsensitivePath.h"
#include "DeviceBitmap.h"
#include "MessageBoxes.h"
#include "PictureReader.h"
#include "RenderEngine.h"
#include "Sound.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsView>
#include <QImage>
#include <QLoggingCategory>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>

Q_LOGGING_CATEGORY(lcResources, "kestrox.core.resources", QtWarningMsg)

namespace {

bool isAbsoluteName(const QString &name)
{
    return name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/'));
}

// The file a cache name stands for: absolute names as they are, others under the
// application directory.
QString fileOf(const QString &name)
{
    return isAbsoluteName(name) ? name : RenderEngine::getAppPath() + name;
}

// The "could not load" box of the caches.
void reportLoadFailure(RenderEngine *engine, const char *title, const QString &text)
{
    if (engine)
        engine->checkWaitingDefinitions();
    MessageBoxes::show(title, text.toStdString());
}

QString couldNotLoad(const QString &name)
{
    return QCoreApplication::translate("KSMainProvider", "Could not load ") + name;
}

// The size a picture of `size` is held at, shrunk by `shrink` (as the JPEG library scales:
// each side divided and rounded up).
QSize heldSize(const QSize &size, int shrink)
{
    return QSize((size.width() + shrink - 1) / shrink, (size.height() + shrink - 1) / shrink);
}

// The least shrink (1, 2, 4 or 8) at which a picture drawn at `scale` still has a pixel
// for every device pixel it covers.
int shrinkFor(qreal scale)
{
    int shrink = 1;
    while (shrink < ResourceManager::MaxShrink && scale * shrink * 2 <= 1.0 + 1e-9)
        shrink *= 2;
    return shrink;
}

// Calls `painted` before each paint of the widget it filters (a view's viewport).
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(std::function<void()> painted) : painted(std::move(painted)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> painted;
};

} // namespace

ResourceManager::ResourceManager(qint64 maxImageBytes) : maxImageBytes(maxImageBytes) {}

QImage ResourceManager::readPicture(const QString &path)
{
    PictureReader::Problem problem = PictureReader::Problem::None;
    const QImage image = PictureReader::readFile(path, QSize(), &problem);
    if (image.isNull() && problem != PictureReader::Problem::Missing)
        qCWarning(lcResources).noquote() << "picture" << path << PictureReader::describe(problem) << "- it is left out";
    return image;
}

ResourceManager::~ResourceManager()
{
    for (ResourceManagerItem *item : qAsConst(images)) {
        delete item->pixmap;
        delete item;
    }
    for (ResourceManagerSItem *item : qAsConst(sounds)) {
        delete item->sound;
        delete item;
    }
}

bool ResourceManager::HasImage(QString &name)
{
    return images.contains(name);
}

// Loads the picture of a file's entry into its pixmap at 1/`shrink` of its size (its own
// size at the first load); true when it loaded. A reload that fails keeps the pixels the
// entry has, is said once and is tried again when the file has changed.
bool ResourceManager::loadImage(ResourceManagerItem *item, const QString &name, int shrink)
{
    const QString path = CaseInsensitivePath::resolve(fileOf(name));
    const bool first = !item->size.isValid();
    PictureReader::Problem problem = PictureReader::Problem::None;
    const QImage image = PictureReader::readFile(path, first || shrink == 1 ? QSize() : heldSize(item->size, shrink), &problem);
    if (image.isNull()) {
        if (first) {
            item->size = QSize(0, 0);
            if (problem != PictureReader::Problem::Missing)
                qCWarning(lcResources).noquote() << "picture" << path << PictureReader::describe(problem) << "- it is left out";
            sayFailure(name, int(problem), true);
            return false;
        }
        item->failed = true;
        item->failedFile = fileStateOf(name);
        qCWarning(lcResources).noquote() << "picture" << path << PictureReader::describe(problem)
                                         << "- it shows what it has until its file changes";
        sayFailure(name, int(problem), false);
        scheduleRetry();
        return false;
    }
    forget(item);
    *item->pixmap = QPixmap::fromImage(image);
    if (first)
        item->size = item->pixmap->size();
    item->shrink = first ? 1 : shrink;
    item->letGo = false;
    item->failed = false;
    said.remove(name);
    count(item);
    return true;
}

// Counts an entry's pixels in the pixels held.
void ResourceManager::count(ResourceManagerItem *item)
{
    const QPixmap *pixmap = item->pixmap;
    item->bytes = pixmap && !pixmap->isNull() ? qint64(pixmap->width()) * pixmap->height() * pixmap->depth() / 8 : 0;
    imageBytes += item->bytes;
}

// Takes an entry's pixels out of the count.
void ResourceManager::forget(ResourceManagerItem *item)
{
    imageBytes -= item->bytes;
    item->bytes = 0;
}

// What the file of the picture under `name` is now.
ResourceManager::FileState ResourceManager::fileStateOf(const QString &name)
{
    const QFileInfo file(CaseInsensitivePath::resolve(fileOf(name)));
    return {file.exists(), file.size(), file.lastModified().toMSecsSinceEpoch(),
            file.metadataChangeTime().toMSecsSinceEpoch()};
}

// Whether an entry's file may be loaded again: not while a reload of it failed and its
// file has not changed since.
bool ResourceManager::mayLoad(const ResourceManagerItem *item, const QString &name)
{
    return !item->failed || !(fileStateOf(name) == item->failedFile);
}

// Whether an entry is on the screen: drawn in the frame being drawn or the last one (in
// the last frame or the one before it, between frames).
bool ResourceManager::drawnLately(const ResourceManagerItem *item) const
{
    return item->drawnFrame != 0 && item->drawnFrame + 1 >= frame;
}

// The least shrink an entry was drawn at in the last two frames; MaxShrink when it was
// not drawn then.
int ResourceManager::neededShrink(const ResourceManagerItem *item) const
{
    if (item->drawnFrame == 0 || item->drawnFrame + 1 < frame)
        return MaxShrink;
    if (item->drawnFrame == frame)
        return std::min(item->drawnShrink, item->drawnShrinkBefore);
    return item->drawnShrink;
}

// Brings the pixels held within the bound, where that spares what is shown: first the
// pictures not drawn lately are let go (got and not drawn yet, or drawn frames ago), those
// used the longest ago first; then pictures drawn smaller than they are held are made as
// small as they are drawn; what is left is kept. `current` is the entry being got now.
void ResourceManager::trim(const ResourceManagerItem *current)
{
    while (imageBytes > maxImageBytes) {
        QHash<QString, ResourceManagerItem *>::const_iterator oldest = images.cend();
        ResourceManagerItem *largest = nullptr; // of those held larger than drawn
        qint64 largestSaving = 0;
        for (auto it = images.cbegin(); it != images.cend(); ++it) {
            ResourceManagerItem *candidate = it.value();
            if (!candidate->fromFile || candidate->letGo || candidate->bytes == 0)
                continue;
            const bool shown = drawnLately(candidate);
            if (candidate != current && !shown) {
                if (oldest == images.cend() || candidate->lastUse < oldest.value()->lastUse)
                    oldest = it;
                continue;
            }
            const int needed = neededShrink(candidate);
            if (shown && needed > candidate->shrink) {
                const QSize smaller = heldSize(candidate->size, needed);
                const qint64 saving = candidate->bytes - qint64(smaller.width()) * smaller.height() * candidate->pixmap->depth() / 8;
                if (saving > largestSaving) {
                    largest = candidate;
                    largestSaving = saving;
                }
            }
        }
        if (oldest != images.cend()) {
            if (!toldLetGo) {
                toldLetGo = true;
                qCWarning(lcResources).noquote()
                    << "the pictures held take more than" << QString::number(maxImageBytes / (1024.0 * 1024), 'g', 3)
                    << "MB: those not drawn lately are let go, the longest unused first, and loaded again"
                    << "when they are drawn (said once)";
            }
            qCDebug(lcResources).noquote() << "picture" << oldest.key() << "is let go";
            ResourceManagerItem *letGo = oldest.value();
            forget(letGo);
            *letGo->pixmap = QPixmap();
            letGo->letGo = true;
            continue;
        }
        if (largest) {
            // Made smaller from the pixels at hand: no decode.
            const int needed = neededShrink(largest);
            forget(largest);
            *largest->pixmap = largest->pixmap->scaled(heldSize(largest->size, needed), Qt::IgnoreAspectRatio,
                                                       Qt::SmoothTransformation);
            largest->shrink = needed;
            count(largest);
            continue;
        }
        if (!toldKept) {
            toldKept = true;
            qCWarning(lcResources).noquote()
                << "the pictures shown take more than" << QString::number(maxImageBytes / (1024.0 * 1024), 'g', 3)
                << "MB: they are kept, the bound holds for those not shown (said once)";
        }
        break;
    }
}

// Notes that a frame is being drawn: a paint of the view, or a draw of a picture, opens
// one, and the paints and draws until the event loop turns are that frame.
void ResourceManager::drawing()
{
    if (frameOpen)
        return;
    ++frame;
    watchPaints();
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    frameOpen = true;
    QMetaObject::invokeMethod(
        application,
        [this, token = std::weak_ptr<bool>(alive)] {
            if (!token.expired())
                frameDrawn();
        },
        Qt::QueuedConnection);
}

// Ends the frame: now that it is known what it drew, the pictures it did not draw are
// held within the bound. (While it is drawn nothing is let go: a picture it has not drawn
// yet may still be drawn in it.)
void ResourceManager::frameDrawn()
{
    frameOpen = false;
    if (imageBytes > maxImageBytes)
        trim(nullptr);
}

// Has each paint of the engine's view open a frame, also one that draws none of the
// cache's pictures: the pictures the screen stopped showing are then no longer counted as
// drawn lately, though nothing else is drawn.
void ResourceManager::watchPaints()
{
    QGraphicsView *view = engine ? engine->view() : nullptr;
    QObject *viewport = view ? view->viewport() : nullptr;
    if (!viewport || viewport == watchedViewport)
        return;
    if (!paintWatch)
        paintWatch = std::make_unique<PaintWatch>([this] { drawing(); });
    if (watchedViewport)
        watchedViewport->removeEventFilter(paintWatch.get());
    viewport->installEventFilter(paintWatch.get());
    watchedViewport = viewport;
}

// Looks at the files of the failed reloads again in a while, when there is an engine to
// draw its scene again.
void ResourceManager::scheduleRetry()
{
    if (retryScheduled || !engine)
        return;
    retryScheduled = true;
    QTimer::singleShot(RetryMilliseconds, engine, [this] {
        retryScheduled = false;
        retryFailed();
    });
}

// Loads again the pictures whose reload failed and whose file has changed since, at the
// size they were last drawn at, and has the scene drawn again when one loaded; looks again
// later while one still fails.
void ResourceManager::retryFailed()
{
    bool loaded = false;
    bool waiting = false;
    for (auto it = images.cbegin(); it != images.cend(); ++it) {
        ResourceManagerItem *item = it.value();
        if (!item->failed)
            continue;
        if (mayLoad(item, it.key())) {
            const int shrink = item->drawnFrame == 0 ? 1 : std::min(item->drawnShrink, item->drawnShrinkBefore);
            loaded = loadImage(item, it.key(), shrink) || loaded;
        }
        waiting = waiting || item->failed;
    }
    if (loaded) {
        trim(nullptr);
        if (engine)
            engine->scene.update();
    }
    if (waiting)
        scheduleRetry();
}

// Says a picture's failure to load in the "Image Error" box with its reason, once: not
// again for the same reason until the picture has loaded. A failure met while the scene is
// drawn is said once the drawing is done.
void ResourceManager::sayFailure(const QString &name, int problem, bool now)
{
    if (said.value(name, -1) == problem)
        return;
    said.insert(name, problem);
    QString text = couldNotLoad(name);
    const QString why = PictureReader::describe(PictureReader::Problem(problem));
    if (!why.isEmpty())
        text += QStringLiteral(": the picture ") + why;
    QCoreApplication *application = QCoreApplication::instance();
    if (now || !application) {
        reportLoadFailure(engine, "Image Error", text);
        return;
    }
    QMetaObject::invokeMethod(
        application,
        [token = std::weak_ptr<bool>(alive), engine = QPointer<RenderEngine>(engine), text] {
            if (!token.expired())
                reportLoadFailure(engine.data(), "Image Error", text);
        },
        Qt::QueuedConnection);
}

QPixmap *ResourceManager::GetImage(QString &name)
{
    name = name.toLower();
    if (ResourceManagerItem *item = images.value(name)) {
        ++item->refCount;
        item->lastUse = ++uses;
        if (item->letGo && mayLoad(item, name))
            loadImage(item, name, 1);
        trim(item);
        return item->pixmap;
    }
    auto *item = new ResourceManagerItem; // owned by `images` from the insert below
    item->refCount = 1;
    item->fromFile = true;
    item->pixmap = new QPixmap;
    item->lastUse = ++uses;
    // Stored before a failure is said: the box waits for its answer while the event loop
    // runs, and a load of the same name meanwhile finds the entry.
    images.insert(name, item);
    loadImage(item, name, 1);
    trim(item);
    return item->pixmap;
}

void ResourceManager::AddImage(QPixmap *pixmap, QString name)
{
    name = name.toLower();
    if (ResourceManagerItem *item = images.value(name)) {
        ++item->refCount;
        item->lastUse = ++uses;
        return;
    }
    auto *item = new ResourceManagerItem; // owned by `images`
    item->pixmap = pixmap;
    item->refCount = 1;
    item->size = pixmap ? pixmap->size() : QSize();
    item->lastUse = ++uses;
    images.insert(name, item);
    count(item);
    trim(item);
}

void ResourceManager::AddImage(HBITMAP bitmap, QString name)
{
    // A name already held only gains a reference; the bitmap is not converted for it.
    if (ResourceManagerItem *item = images.value(name.toLower())) {
        ++item->refCount;
        return;
    }
    QImage image;
    if (const auto *source = static_cast<const DeviceBitmap *>(bitmap)) {
        const int w = source->width;
        const int h = source->height;
        if (w > 0 && h > 0 && source->pixels.size() >= size_t(w) * size_t(h)) {
            // The bitmap's alpha is ignored, as the device's conversion does.
            image = QImage(w, h, QImage::Format_RGB32);
            for (int y = 0; y < h; ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < w; ++x)
                    line[x] = source->pixels[size_t(y) * size_t(w) + size_t(x)] | 0xff000000u;
            }
        }
    }
    AddImage(new QPixmap(QPixmap::fromImage(image)), name);
}

void ResourceManager::RemoveImage(QString &name)
{
    name = name.toLower();
    ResourceManagerItem *item = images.value(name);
    if (!item)
        return;
    if (--item->refCount <= 0) {
        images.remove(name);
        forget(item);
        delete item->pixmap;
        delete item;
    }
}

const QPixmap &ResourceManager::DrawnImage(const QString &name, qreal scale)
{
    static const QPixmap none;
    ResourceManagerItem *item = images.value(name);
    if (!item)
        return none;
    drawing();
    item->lastUse = ++uses;
    const int shrink = shrinkFor(scale);
    if (item->drawnFrame != frame) {
        item->drawnShrinkBefore = item->drawnFrame + 1 == frame ? item->drawnShrink : MaxShrink;
        item->drawnShrink = shrink;
        item->drawnFrame = frame;
    } else {
        item->drawnShrink = std::min(item->drawnShrink, shrink);
    }
    if (item->fromFile && (item->letGo || item->shrink > neededShrink(item)) && mayLoad(item, name))
        loadImage(item, name, neededShrink(item));
    // The bound is held once the frame is drawn; without an event loop each draw is a frame.
    if (!frameOpen && imageBytes > maxImageBytes)
        trim(nullptr);
    return *item->pixmap;
}

QSize ResourceManager::ImageSize(const QString &name) const
{
    const ResourceManagerItem *item = images.value(name);
    return item ? item->size : QSize();
}

bool ResourceManager::HasSound(QString &name)
{
    name = name.toLower();
    return sounds.contains(name);
}

Sound *ResourceManager::GetSound(QString &name)
{
    name = name.toLower();
    if (ResourceManagerSItem *item = sounds.value(name)) {
        ++item->refCount;
        return item->sound;
    }
    auto *item = new ResourceManagerSItem; // owned by `sounds` from the insert below
    item->refCount = 1;
    item->sound = new Sound(fileOf(name), true); // finds the file ignoring case itself
    if (item->sound->isNull())
        reportLoadFailure(engine, "Sound Error", couldNotLoad(name));
    sounds.insert(name, item);
    return item->sound;
}

void ResourceManager::AddSound(Sound *sound, QString name)
{
    name = name.toLower();
    if (ResourceManagerSItem *item = sounds.value(name)) {
        ++item->refCount;
        return;
    }
    auto *item = new ResourceManagerSItem; // owned by `sounds`
    item->sound = sound;
    item->refCount = 1;
    sounds.insert(name, item);
}

void ResourceManager::RemoveSound(QString &name)
{
    name = name.toLower();
    ResourceManagerSItem *item = sounds.value(name);
    if (!item)
        return;
    if (--item->refCount <= 0) {
        sounds.remove(name);
        delete item->sound; // closes its handle, even while it still plays
        delete item;
    }
}
