#include "KSGraphicEventObjectBase.h"

#include "KSObject.h"

#include <QGraphicsItem>

// Item data key under which an item keeps a pointer to its event base (key 0 is the
// drop-target mark).
static const int EventBaseKey = 0x4b53;

KSGraphicEventObjectBase::KSGraphicEventObjectBase() : QObject(nullptr) {}

// The item part is already gone when this base is destroyed (it is the later base of
// the item classes): only forget it.
KSGraphicEventObjectBase::~KSGraphicEventObjectBase()
{
    item = nullptr;
}

void KSGraphicEventObjectBase::attach(KSObject *owner, QGraphicsItem *graphicsItem)
{
    object = owner;
    item = graphicsItem;
    item->setData(EventBaseKey, QVariant::fromValue(static_cast<void *>(this)));
}

KSGraphicEventObjectBase *KSGraphicEventObjectBase::fromItem(QGraphicsItem *item)
{
    if (!item)
        return nullptr;
    const QVariant v = item->data(EventBaseKey);
    return v.isValid() ? static_cast<KSGraphicEventObjectBase *>(v.value<void *>()) : nullptr;
}
