#pragma once

#include "KSObject.h"

class KSQGroupGraphicsItem;
class QSize;

// Element Group (and the object a whole file's Root becomes): holds children under an
// item that draws nothing; with Clip "true" it clips them to its rectangle.
class KESTROCORE_EXPORT KSGroup : public KSObject
{
    Q_OBJECT
public:
    explicit KSGroup(RenderEngine *engine);
    ~KSGroup() override;

    QGraphicsItem *GetItem() override;
    void BeginLoadFromXML(const OutsideXmlAttributes &attributes) override;
    void scheduleForRemoval() override;

    void setSize(QSize &s);

    KSQGroupGraphicsItem *groupItem = nullptr; // owned
};
