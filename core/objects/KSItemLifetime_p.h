#pragma once

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QList>

// Shared steps of the kinds that own one graphics item.

// Takes an object's item out of its scene and off its parent item, so that it draws and
// receives events no more while the object waits for its deletion.
inline void ksTakeOutOfScene(QGraphicsItem *item)
{
    if (!item)
        return;
    if (QGraphicsScene *scene = item->scene())
        scene->removeItem(item);
    if (item->parentItem())
        item->setParentItem(nullptr);
}

// Child items belong to the child objects: they are set free before the item goes, so
// that deleting the item never deletes them too.
inline void ksReleaseChildItems(QGraphicsItem *item)
{
    if (!item)
        return;
    const QList<QGraphicsItem *> childItems = item->childItems();
    for (QGraphicsItem *child : childItems)
        child->setParentItem(nullptr);
}
