#pragma once

// Helpers of the touch tests: a finger that sends mouse events to the engine's scene (the
// scene routes them to items and mouse grabbers as it does for a view), a group kind that
// counts the drops handed back to it, and a clock the kinetic drags read instead of the
// system's tick counter.

#include "KSGraphicEventObjectBase.h"
#include "KSItemEventSignals.h"
#include "KSGroup.h"
#include "ObjectFixture.h"
#include "TickCount.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>

// One finger on the scene. Each call sends one event and answers whether the scene took
// it (an item or a grabber accepted it).
struct Finger
{
    explicit Finger(QGraphicsScene *s) : scene(s) {}

    bool press(QPointF p, Qt::MouseButton button = Qt::LeftButton)
    {
        held = button;
        return send(QEvent::GraphicsSceneMousePress, p, button);
    }
    bool move(QPointF p) { return send(QEvent::GraphicsSceneMouseMove, p, Qt::NoButton); }
    bool release(QPointF p)
    {
        const Qt::MouseButton button = held;
        held = Qt::NoButton;
        return send(QEvent::GraphicsSceneMouseRelease, p, button);
    }
    bool doubleClick(QPointF p)
    {
        held = Qt::LeftButton;
        return send(QEvent::GraphicsSceneMouseDoubleClick, p, Qt::LeftButton);
    }
    // A press, moves through every point given, and the release at the last one.
    void drag(QPointF from, const QList<QPointF> &through)
    {
        press(from);
        for (const QPointF &p : through)
            move(p);
        release(through.isEmpty() ? from : through.last());
    }

    bool send(QEvent::Type type, QPointF p, Qt::MouseButton button)
    {
        QGraphicsSceneMouseEvent e(type);
        e.setScenePos(p);
        e.setScreenPos(p.toPoint());
        e.setLastScenePos(last);
        e.setLastScreenPos(last.toPoint());
        e.setButton(button);
        e.setButtons(held);
        if (held != Qt::NoButton && type == QEvent::GraphicsSceneMousePress) {
            e.setButtonDownScenePos(held, p);
            e.setButtonDownScreenPos(held, p.toPoint());
        }
        e.setAccepted(false);
        QCoreApplication::sendEvent(scene, &e);
        last = p;
        return e.isAccepted();
    }

    QGraphicsScene *scene;
    QPointF last;
    Qt::MouseButton held = Qt::NoButton;
};

// A group that counts the objects handed back to it after a drop found no taker.
class TrackGroup : public KSGroup
{
public:
    explicit TrackGroup(RenderEngine *engine) : KSGroup(engine) {}
    bool DropFailed(KSObject *o) override
    {
        handedBack << o;
        return true;
    }
    QList<KSObject *> handedBack;
};

class TrackGroupCreator : public IObjectCreator
{
public:
    KSObject *Create(QString) override { return new TrackGroup(RenderEngine::getInstance()); }
};

// What the drag and drop signals carried. Their points are passed by reference, which
// signal spies cannot record.
struct DropRecord
{
    KSObject *object = nullptr; // the dropped or failed object
    QPointF pos;                // the drop point, or the failed release point
    KSObject *other = nullptr;  // the best candidate of a failed drop
};

inline void recordDragFailures(KSObject *o, QList<DropRecord> *records, QObject *context)
{
    QObject::connect(o, &KSObject::dragFailed, context, [records](KSObject *failed, QPointF &pos, KSObject *best) {
        records->append({failed, pos, best});
    });
}

inline void recordDrops(KSObject *target, QList<DropRecord> *records, QObject *context)
{
    QObject::connect(target, &KSObject::dropped, context, [records](KSObject *dropped, QPointF &pos) {
        records->append({dropped, pos, nullptr});
    });
}

// The clock of kinetic drags, set by a test.
struct FakeClock
{
    static DWORD now() { return ticks; }
    static inline DWORD ticks = 0;
};

struct TouchFixture : ObjectFixture
{
    TrackGroupCreator trackers;

    void setUp()
    {
        ObjectFixture::setUp();
        KSObjectFactory::creators.insert(QStringLiteral("TrackGroup"), &trackers);
        // Vibrations block for their length; the feedback tests switch them on.
        engine->setHapticOnClick(false);
        engine->setPlaySounds(false);
        FakeClock::ticks = 0;
        KSGraphicEventObjectBase::tickSource = &FakeClock::now;
    }

    void tearDown()
    {
        KSGraphicEventObjectBase::tickSource = &TickCount::now;
        ObjectFixture::tearDown();
        KSObjectFactory::creators.remove(QStringLiteral("TrackGroup"));
    }

    // The event base of an object's item.
    static KSGraphicEventObjectBase *base(KSObject *o) { return o ? o->eventItem : nullptr; }

    // A global script variable.
    QScriptValue var(const QString &name) { return eval(name); }
    QStringList log() { return eval(QStringLiteral("log.join(',')")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts); }
};
