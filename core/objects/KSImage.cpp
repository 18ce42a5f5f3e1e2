/*
 * Shows a picture from the engine's image cache in a pixmap item and holds one cache reference
 * that follows imageName. The constructors, BeginLoadFromXML and setImage take the reference with
 * GetImage, and releaseImage and the destructor give it back with RemoveImage. The cache is given
 * a copy of the name, so imageName keeps the caller's case while the copy names the picture for
 * showCached.
 */
#include "KSImage.h"

#include "KSGraphicsPixmapItem.h"
#include "KSItemLifetime_p.h"
#include "RenderEngine.h"
#include "ResourceManager.h"

#include <QPixmap>
#include "OutsideXmlAttributes.h"

KSImage::KSImage(RenderEngine *engine) : KSObject(engine) {}

KSImage::KSImage(QString &fileName, QString &, RenderEngine *engine) : KSObject(engine)
{
    // With no engine the object gets no picture and no item, so GetItem returns null.
    if (!engine)
        return;
    pixmap = engine->getResourceManager()->GetImage(fileName);
    imageName = fileName;
    pixmapItem = new KSGraphicsPixmapItem(this, nullptr, &engine->scene);
    pixmapItem->showCached(fileName);
    item = pixmapItem;
}

KSImage::KSImage(QPixmap *picture, QString &name, RenderEngine *engine)
    : KSObject(engine), pixmap(picture), imageName(name)
{
    QGraphicsScene *scene = engine ? &engine->scene : nullptr;
    pixmapItem = new KSGraphicsPixmapItem(this, nullptr, scene);
    // The name is lowered here to match the name under which the cache holds the picture.
    if (pixmap)
        pixmapItem->showCached(name.toLower());
    item = pixmapItem;
}

KSImage::~KSImage()
{
    // The children's items are set loose first, so deleting the pixmap item cannot delete the
    // items of the child objects.
    ksReleaseChildItems(pixmapItem);
    delete pixmapItem;
    pixmapItem = nullptr;
    item = nullptr;
    // The reference is given back only when one is held, which is the same test releaseImage uses.
    if (pixmap && engine && !imageName.isEmpty()) {
        QString name = imageName;
        engine->getResourceManager()->RemoveImage(name);
    }
}

QGraphicsItem *KSImage::GetItem()
{
    return pixmapItem;
}

void KSImage::BeginLoadFromXML(const OutsideXmlAttributes &attributes)
{
    bool clip = false;
    QString key; // the cache's name of the picture
    for (int i = 0; i < attributes.count(); ++i) {
        const QString &name = attributes.localName(i);
        if (name == QLatin1String("Image")) {
            // A repeated Image attribute gives back the reference that was taken for the earlier
            // one.
            releaseImage();
            imageName = attributes.value(i);
            if (!imageName.isEmpty() && engine) {
                // The cache lower-cases its argument: the copy keeps our name's case.
                key = imageName;
                pixmap = engine->getResourceManager()->GetImage(key);
            }
        } else if (name == QLatin1String("Clip")) {
            clip = attributes.value(i) == QLatin1String("true");
            clipsChildren = true;
        }
    }
    // The item is made after every attribute has been read, so the picture and the clipping apply
    // to it at once.
    QGraphicsItem *parentItem = parent ? parent->GetItem() : nullptr;
    QGraphicsScene *scene = engine ? &engine->scene : nullptr;
    pixmapItem = new KSGraphicsPixmapItem(this, parentItem, scene);
    if (pixmap)
        pixmapItem->showCached(key);
    if (clip)
        pixmapItem->setFlag(QGraphicsItem::ItemClipsChildrenToShape, true);
    item = pixmapItem;
}

void KSImage::scheduleForRemoval()
{
    ksTakeOutOfScene(pixmapItem);
    KSObject::scheduleForRemoval();
}

void KSImage::setImage(QString fileName)
{
    if (fileName == imageName)
        return;
    // The old reference goes before the new one is taken, so a change of letter case
    // alone frees the entry and loads the file again.
    releaseImage();
    imageName = fileName;
    QString key;
    if (!fileName.isEmpty() && engine) {
        key = fileName;
        pixmap = engine->getResourceManager()->GetImage(key);
    }
    // Before BeginLoadFromXML, or with no engine, there is no item, but the name and the reference
    // still change.
    if (pixmapItem)
        pixmapItem->showCached(key);
    // The new picture's size may differ, so the cached size is dropped.
    InvalidateSizeCache();
}

// Gives back the cache reference the object holds, if any.
void KSImage::releaseImage()
{
    if (!imageName.isEmpty() && pixmap && engine) {
        QString name = imageName;
        engine->getResourceManager()->RemoveImage(name);
    }
    pixmap = nullptr;
    imageName.clear();
}
