#include "ResourceManager.h"

#include "CaseInsensitivePath.h"
#include "DeviceBitmap.h"
#include "MessageBoxes.h"
#include "PictureReader.h"
#include "RenderEngine.h"
#include "Sound.h"

#include <QCoreApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPixmap>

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

// The "could not load" box of the caches; shown once per life of the failed entry.
void reportLoadFailure(RenderEngine *engine, const char *title, const QString &name)
{
    if (engine)
        engine->checkWaitingDefinitions();
    const QString text = QCoreApplication::translate("KSMainProvider", "Could not load ") + name;
    MessageBoxes::show(title, text.toStdString());
}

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

// Loads the picture of a file's entry into its pixmap.
void ResourceManager::loadImage(ResourceManagerItem *item, const QString &name)
{
    *item->pixmap = QPixmap::fromImage(readPicture(CaseInsensitivePath::resolve(fileOf(name))));
    item->size = item->pixmap->size();
    item->letGo = false;
}

// Counts a stored entry's pixels as used now, then lets the pictures got the longest ago
// go until the images held fit the bound again.
void ResourceManager::account(ResourceManagerItem *item, const QString &name)
{
    item->lastUse = ++uses;
    const QPixmap *pixmap = item->pixmap;
    item->bytes = pixmap && !pixmap->isNull() ? qint64(pixmap->width()) * pixmap->height() * pixmap->depth() / 8 : 0;
    imageBytes += item->bytes;
    while (imageBytes > maxImageBytes) {
        QHash<QString, ResourceManagerItem *>::const_iterator oldest = images.cend();
        for (auto it = images.cbegin(); it != images.cend(); ++it) {
            const ResourceManagerItem *candidate = it.value();
            if (candidate != item && candidate->fromFile && !candidate->letGo && candidate->bytes > 0
                && (oldest == images.cend() || candidate->lastUse < oldest.value()->lastUse))
                oldest = it;
        }
        if (oldest == images.cend())
            break;
        if (!toldLetGo) {
            toldLetGo = true;
            qCWarning(lcResources).noquote()
                << "the pictures held take more than" << QString::number(maxImageBytes / (1024.0 * 1024), 'g', 3)
                << "MB: those drawn the longest ago are let go and loaded again when they are drawn (said once)";
        }
        qCDebug(lcResources).noquote() << "picture" << oldest.key() << "is let go for" << name;
        ResourceManagerItem *letGo = oldest.value();
        forget(letGo);
        *letGo->pixmap = QPixmap();
        letGo->letGo = true;
    }
}

// Takes an entry's pixels out of the count.
void ResourceManager::forget(ResourceManagerItem *item)
{
    imageBytes -= item->bytes;
    item->bytes = 0;
}

QPixmap *ResourceManager::GetImage(QString &name)
{
    name = name.toLower();
    if (ResourceManagerItem *item = images.value(name)) {
        ++item->refCount;
        if (item->letGo)
            loadImage(item, name);
        forget(item);
        account(item, name);
        return item->pixmap;
    }
    auto *item = new ResourceManagerItem; // owned by `images` from the insert below
    item->refCount = 1;
    item->fromFile = true;
    item->pixmap = new QPixmap;
    loadImage(item, name);
    if (item->pixmap->isNull())
        reportLoadFailure(engine, "Image Error", name);
    images.insert(name, item);
    account(item, name);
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
    images.insert(name, item);
    account(item, name);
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

const QPixmap &ResourceManager::DrawnImage(const QString &name)
{
    static const QPixmap none;
    ResourceManagerItem *item = images.value(name);
    if (!item)
        return none;
    if (item->letGo) {
        loadImage(item, name);
        forget(item);
        account(item, name);
    } else {
        item->lastUse = ++uses;
    }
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
        reportLoadFailure(engine, "Sound Error", name);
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
