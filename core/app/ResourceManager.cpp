#include "ResourceManager.h"

#include "CaseInsensitivePath.h"
#include "DeviceBitmap.h"
#include "MessageBoxes.h"
#include "PictureReader.h"
#include "RenderEngine.h"
#include "Sound.h"
#include "StateFile.h"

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
void reportLoadFailure(const char *title, const QString &name)
{
    const QString text = QCoreApplication::translate("KSMainProvider", "Could not load ") + name;
    MessageBoxes::show(title, text.toStdString());
}

} // namespace

ResourceManager::ResourceManager() = default;

QImage ResourceManager::readPicture(const QString &path)
{
    QByteArray bytes;
    QString problem;
    const StateFile::Status status = StateFile::read(path, qint64(PictureReader::MaxFileSize), bytes, &problem);
    if (status == StateFile::Unusable)
        qCWarning(lcResources).noquote() << "picture" << path << problem << "- it is left out";
    if (status != StateFile::Read)
        return QImage();
    PictureReader::Problem pictureProblem = PictureReader::Problem::None;
    QImage image = PictureReader::read(bytes, QSize(), &pictureProblem);
    if (image.isNull())
        qCWarning(lcResources).noquote() << "picture" << path << PictureReader::describe(pictureProblem)
                                         << "- it is left out";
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

QPixmap *ResourceManager::GetImage(QString &name)
{
    name = name.toLower();
    if (ResourceManagerItem *item = images.value(name)) {
        ++item->refCount;
        return item->pixmap;
    }
    auto *item = new ResourceManagerItem; // owned by `images` from the insert below
    item->refCount = 1;
    item->pixmap = new QPixmap(QPixmap::fromImage(readPicture(CaseInsensitivePath::resolve(fileOf(name)))));
    if (item->pixmap->isNull())
        reportLoadFailure("Image Error", name);
    images.insert(name, item);
    return item->pixmap;
}

void ResourceManager::AddImage(QPixmap *pixmap, QString name)
{
    name = name.toLower();
    if (ResourceManagerItem *item = images.value(name)) {
        ++item->refCount;
        return;
    }
    auto *item = new ResourceManagerItem; // owned by `images`
    item->pixmap = pixmap;
    item->refCount = 1;
    images.insert(name, item);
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
        delete item->pixmap;
        delete item;
    }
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
        reportLoadFailure("Sound Error", name);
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
