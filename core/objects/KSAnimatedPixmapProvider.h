#pragma once

#include <QObject>
#include <QRectF>
#include <QSizeF>

#include "kestrocore_export.h"

class QPainter;

// A source of animation frames: draws one frame into a target rectangle and tells how
// many frames there are and how large each is. The base has no frames.
class KESTROCORE_EXPORT KSAnimatedPixmapProvider : public QObject
{
    Q_OBJECT
public:
    explicit KSAnimatedPixmapProvider(QObject *parent = nullptr);

    virtual void draw(int frame, QPainter *painter, QRectF target);
    virtual int frameCount();
    virtual QSizeF frameSize();
};
