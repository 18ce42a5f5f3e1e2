/*
 * Builds an Animation element from its XML attributes and forwards script calls to the graphics
 * item that shows and advances its frames. BeginLoadFromXML reads the picture, the frame layout,
 * the rate, the start frame, the play state and the run count. It then makes a static frame
 * provider as a Qt child of this object, and a KSAnimationGraphicsItem that draws from it, under
 * the parent's item or at the top of the engine's scene. The slots act on that item and provider,
 * and do nothing or return 0 when no Image attribute made them. Removal stops the timer, takes the
 * item out of the scene and deletes the provider; the destructor deletes the item.
 */
#include "KSAnimation.h"

#include "KSAnimationGraphicsItem.h"
#include "KSItemLifetime_p.h"
#include "KSStaticAnimatedPixmapProvider.h"
#include "RenderEngine.h"

#include "OutsideXmlAttributes.h"

KSAnimation::KSAnimation(RenderEngine *engine) : KSObject(engine) {}

KSAnimation::~KSAnimation()
{
    ksReleaseChildItems(animationItem);
    delete animationItem;
    animationItem = nullptr;
    item = nullptr;
    // The frame source is a Qt child of the animation and goes with it.
}

QGraphicsItem *KSAnimation::GetItem()
{
    return animationItem;
}

// Parses base 10; text that is not a whole number, including empty text, gives 0, so "12px" reads
// as 0.
static int readInt(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

void KSAnimation::BeginLoadFromXML(const OutsideXmlAttributes &attributes)
{
    bool imageGiven = false;
    QString image;
    // Stays (-1, -1) when no FrameSize attribute is given, and the provider receives it as is.
    QSizeF frameSize(-1, -1);
    int startFrame = 0;
    int framesPerSecond = 1;
    int frameCount = 1;
    int rows = 1;
    int columns = 1;
    bool playing = false;
    int loopTimes = 1;

    for (int i = 0; i < attributes.count(); ++i) {
        const QString &name = attributes.localName(i);
        const QString &value = attributes.value(i);
        if (name == QLatin1String("Image")) {
            imageGiven = true;
            image = value;
        } else if (name == QLatin1String("FrameSize")) {
            // A missing height reads as 0, like any number that is not there.
            const QStringList parts = value.split(QLatin1Char(';'));
            // For example "32;16" gives a 32 by 16 frame.
            frameSize = QSizeF(readInt(parts.value(0)), readInt(parts.value(1)));
        } else if (name == QLatin1String("InstantUpdate")) {
            instantUpdate = value == QLatin1String("true");
        } else if (name == QLatin1String("StartFrame")) {
            startFrame = readInt(value);
        } else if (name == QLatin1String("FPS")) {
            framesPerSecond = readInt(value);
        } else if (name == QLatin1String("Frames")) {
            frameCount = readInt(value);
        } else if (name == QLatin1String("Rows")) {
            rows = readInt(value);
        } else if (name == QLatin1String("Columns")) {
            columns = readInt(value);
        } else if (name == QLatin1String("Playing")) {
            playing = value == QLatin1String("true");
        } else if (name == QLatin1String("LoopTimes")) {
            // Any other text that is not a number reads 0, which the item decrements to -1 at its
            // first run's end, so it too plays without end.
            loopTimes = value == QLatin1String("Infinit") ? -1 : readInt(value);
        }
    }
    // Without an Image, animationItem stays null, which every method below checks before use.
    if (!imageGiven)
        return;

    frameProvider = new KSStaticAnimatedPixmapProvider(image, frameSize, frameCount, columns, rows, engine, this);
    QGraphicsItem *parentItem = parent ? parent->GetItem() : nullptr;
    animationItem = new KSAnimationGraphicsItem(this, frameProvider, parentItem, loopTimes, playing, startFrame,
                                                framesPerSecond);
    // With a parent, the item enters the scene through parentItem instead.
    if (!parent && engine)
        engine->scene.addItem(animationItem);
    item = animationItem;
}

void KSAnimation::scheduleForRemoval()
{
    if (animationItem) {
        animationItem->stop();
        ksTakeOutOfScene(animationItem);
    }
    // The item holds the provider in a QPointer, so after this it reads null and paint draws
    // nothing.
    delete frameProvider.data();
    frameProvider.clear();
    KSObject::scheduleForRemoval();
}

void KSAnimation::setAnimation(QString image, QSizeF frameSize, int frameCount, int columns, int rows,
                               int loopTimes, bool playing, int startFrame, int framesPerSecond)
{
    if (!animationItem)
        return;
    animationItem->stop();
    auto *source = new KSStaticAnimatedPixmapProvider(image, frameSize, frameCount, columns, rows, engine, this);
    // The item takes the new source before the old one is deleted; the new frame size may differ,
    // hence the size cache is invalidated after.
    animationItem->setAnimation(source, loopTimes, playing, startFrame, framesPerSecond);
    delete frameProvider.data();
    frameProvider = source;
    InvalidateSizeCache();
}

void KSAnimation::play()
{
    if (animationItem)
        animationItem->play();
}

void KSAnimation::stop()
{
    if (animationItem)
        animationItem->stop();
}

int KSAnimation::fps()
{
    return animationItem ? animationItem->fps : 0;
}

int KSAnimation::duration()
{
    // Interval times frame count, truncated: 12 fps gives 1000 / 12 = 83 ms, and 10 frames give
    // 830 ms.
    return animationItem && frameProvider ? animationItem->frameInterval * frameProvider->frameCount() : 0;
}

int KSAnimation::frames()
{
    return frameProvider ? frameProvider->frameCount() : 0;
}

void KSAnimation::gotoFrame(int frame)
{
    if (!animationItem)
        return;
    animationItem->gotoFrame(frame);
    // The repaint is skipped while the engine is loading, and when the InstantUpdate attribute was
    // anything but "true".
    if (instantUpdate && engine && !engine->loading())
        repaintNow();
}

void KSAnimation::setStartFrame(int frame)
{
    if (animationItem)
        animationItem->startFrame = frame;
}

int KSAnimation::currentFrame()
{
    return animationItem ? animationItem->currentFrame : 0;
}

bool KSAnimation::isPlaying()
{
    return animationItem && animationItem->playing;
}

// Repaints the animation's area of the engine's view now, without waiting for the event
// loop, so that a frame set by the widget manager shows at once.
void KSAnimation::repaintNow()
{
    // gotoFrame has already checked the item; an item in no scene has nothing on screen to
    // repaint.
    if (animationItem->scene())
        RenderEngine::repaintNow(engine->view(), animationItem->mapToScene(animationItem->boundingRect()));
}
