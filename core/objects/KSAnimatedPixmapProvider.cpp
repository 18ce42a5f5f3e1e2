/*
 * An empty provider: it draws nothing, has 0 frames and a frame size of (-1, -1).
 */
#include "KSAnimatedPixmapProvider.h"

KSAnimatedPixmapProvider::KSAnimatedPixmapProvider(QObject *parent) : QObject(parent) {}

void KSAnimatedPixmapProvider::draw(int, QPainter *, QRectF) {}

int KSAnimatedPixmapProvider::frameCount()
{
    return 0;
}

QSizeF KSAnimatedPixmapProvider::frameSize()
{
    return QSizeF(-1, -1);
}
