/*
 * Builds a group object's graphics item when loading starts and keeps it for the object's life:
 * BeginLoadFromXML creates it, setSize resizes it, scheduleForRemoval takes it out of the scene
 * and the destructor frees it.
 */
#include "KSGroup.h"

#include "KSQGroupGraphicsItem.h"
#include "KSItemLifetime_p.h"
#include "RenderEngine.h"

#include <QGraphicsScene>
#include <QSize>
#include "OutsideXmlAttributes.h"

KSGroup::KSGroup(RenderEngine *engine) : KSObject(engine) {}

KSGroup::~KSGroup()
{
    if (groupItem) {
        // Qt deletes an item's children along with it, so the child items are released first; item
        // is cleared because it points at the same group item.
        ksReleaseChildItems(groupItem);
        delete groupItem;
        groupItem = nullptr;
        item = nullptr;
    }
}

QGraphicsItem *KSGroup::GetItem()
{
    // Null until BeginLoadFromXML has run.
    return groupItem;
}

void KSGroup::BeginLoadFromXML(const OutsideXmlAttributes &attributes)
{
    QRectF rect(0, 0, 1, 1);
    bool clip = false;
    for (int i = 0; i < attributes.count(); ++i) {
        const QString &name = attributes.localName(i);
        if (name == QLatin1String("Size")) {
            // Without a Size attribute the rectangle stays 1 by 1; "120;80" gives 120 by 80, and a
            // missing or unreadable part becomes 0.
            const QStringList parts = attributes.value(i).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            const int w = parts.size() > 0 ? parts.at(0).toInt() : 0;
            const int h = parts.size() > 1 ? parts.at(1).toInt() : 0;
            rect = QRectF(0, 0, w, h);
        } else if (name == QLatin1String("Clip")) {
            clip = attributes.value(i) == QLatin1String("true");
            clipsChildren = true;
        }
    }
    // A child group hangs under its parent's item; only a top-level group is added to the scene
    // directly.
    QGraphicsItem *parentItem = parent ? parent->GetItem() : nullptr;
    groupItem = new KSQGroupGraphicsItem(this, rect, parentItem);
    if (!parent && engine)
        engine->scene.addItem(groupItem);
    item = groupItem;
    if (clip)
        groupItem->setFlag(QGraphicsItem::ItemClipsChildrenToShape, true);
}

void KSGroup::scheduleForRemoval()
{
    ksTakeOutOfScene(groupItem);
    KSObject::scheduleForRemoval();
}

void KSGroup::setSize(QSize &s)
{
    if (groupItem)
        groupItem->setRect(QRectF(0, 0, s.width(), s.height()));
    InvalidateSizeCache();
}
