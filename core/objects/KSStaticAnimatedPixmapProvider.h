#pragma once

#include <QPointer>
#include <QString>

#include "KSAnimatedPixmapProvider.h"

class QPixmap;
class RenderEngine;

// Frames cut from one picture of the image cache: a horizontal strip when `rows` is 1,
// otherwise a grid read left to right, row by row. Holds one cache reference and draws
// from the cache, so a picture the cache let go is loaded again when it is drawn.
class KESTROCORE_EXPORT KSStaticAnimatedPixmapProvider : public KSAnimatedPixmapProvider
{
    Q_OBJECT
public:
    KSStaticAnimatedPixmapProvider(QString imageName, QSizeF cellSize, int frames, int columns, int rows,
                                   RenderEngine *engine, QObject *parent = nullptr);
    ~KSStaticAnimatedPixmapProvider() override;

    void draw(int frame, QPainter *painter, QRectF target) override;
    int frameCount() override;
    QSizeF frameSize() override;

    QSizeF cellSize;               // size of one frame
    int totalFrames;               // number of frames
    int columns;                   // cells per row of a grid
    int rows;                      // 1: strip, otherwise grid
    QPixmap *pixmap = nullptr;     // belongs to the image cache
    QString imageName;             // lower-cased name of the held reference
    QRectF sourceRect;             // the cell last drawn
    int lastFrame = -1;            // the frame sourceRect was placed for
    QPointer<RenderEngine> engine; // the engine whose cache holds the picture
};
