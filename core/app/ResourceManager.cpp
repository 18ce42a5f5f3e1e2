#include "ResourceManager.h"

#include "RenderEngine.h"
#include "Sound.h"

#include <QPixmap>

ResourceManager::ResourceManager() = default;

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
    const QString file = (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        ? name : RenderEngine::getAppPath() + name;
    auto *pixmap = new QPixmap(file);
    auto *item = new ResourceManagerItem;
    item->pixmap = pixmap;
    item->refCount = 1;
    images.insert(name, item);
    return pixmap;
}

void ResourceManager::AddImage(QPixmap *pixmap, QString name)
{
    name = name.toLower();
    if (ResourceManagerItem *item = images.value(name)) {
        ++item->refCount;
        return;
    }
    auto *item = new ResourceManagerItem;
    item->pixmap = pixmap;
    item->refCount = 1;
    images.insert(name, item);
}

void ResourceManager::AddImage(HBITMAP, QString) {}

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
    return sounds.contains(name.toLower());
}

Sound *ResourceManager::GetSound(QString &) { return nullptr; }
void ResourceManager::AddSound(Sound *, QString) {}
void ResourceManager::RemoveSound(QString &) {}
