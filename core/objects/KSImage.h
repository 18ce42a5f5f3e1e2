#pragma once

#include "KSObject.h"

class KSGraphicsPixmapItem;
class QPixmap;

// Element Image: a picture taken from the engine's image cache. While `imageName` is not
// empty the object holds exactly one cache reference to it, given back when the picture
// changes or the object ends.
class KESTROCORE_EXPORT KSImage : public KSObject
{
    Q_OBJECT
public:
    explicit KSImage(RenderEngine *engine);
    // Takes fileName from the image cache (lower-casing the caller's string) and shows it
    // at the top level of the engine's scene.
    KSImage(QString &fileName, QString &id, RenderEngine *engine);
    // Shows a picture that the caller already took from the image cache under name; the
    // object gives that reference back at its end.
    KSImage(QPixmap *pixmap, QString &name, RenderEngine *engine);
    ~KSImage() override;

    QGraphicsItem *GetItem() override;
    void BeginLoadFromXML(const OutsideXmlAttributes &attributes) override;
    void scheduleForRemoval() override;

    KSGraphicsPixmapItem *pixmapItem = nullptr; // owned
    QPixmap *pixmap = nullptr;                  // belongs to the image cache; null when none
    QString imageName;                          // name of the held cache reference; empty when none

public slots:
    // Shows another picture; the same name (exact case) changes nothing, an empty one
    // clears the picture.
    void setImage(QString fileName);

private:
    void releaseImage();
};
