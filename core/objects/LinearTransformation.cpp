#include "LinearTransformation.h"

#include "KSObject.h"
#include "RenderEngine.h"
#include "ScriptNumber_p.h"
#include "TransformationParam.h"

#include <QEasingCurve>
#include <QTimeLine>

LinearTransformation::LinearTransformation() = default;

LinearTransformation::~LinearTransformation()
{
    QTimeLine *t = timeLine.data();
    if (t && !synchronised) {
        disconnect(t, nullptr, this, nullptr);
        t->stop();
        t->deleteLater();
        if (RenderEngine *e = engine.data())
            e->TimeLineDeleted(t);
    }
}

void LinearTransformation::setObject(KSObject *o)
{
    object = o;
    engine = o ? o->getEngine() : nullptr;
    start = std::make_unique<LinearTransformationItem>();
    if (!o)
        return;
    // The transformation belongs to its object and goes with it.
    connect(o, &QObject::destroyed, this, &QObject::deleteLater);
    start->angle = static_cast<float>(o->angle());
    start->x = static_cast<float>(o->x());
    start->y = static_cast<float>(o->y());
    start->xscale = static_cast<float>(o->xscale());
    start->yscale = static_cast<float>(o->yscale());
    start->hshear = static_cast<float>(o->hshear());
    start->vshear = static_cast<float>(o->vshear());
    computeAnchors(start->x, start->y, o->swidth(), o->sheight());
}

void LinearTransformation::computeAnchors(float x, float y, int scaledWidth, int scaledHeight)
{
    right = x + static_cast<float>(scaledWidth);
    bottom = y + static_cast<float>(scaledHeight);
    centreX = static_cast<float>(scriptNumberToInt(static_cast<double>(x) + scaledWidth * 0.5));
    centreY = static_cast<float>(scriptNumberToInt(static_cast<double>(y) + scaledHeight * 0.5));
}

void LinearTransformation::addPoint(TransformationParam *p, bool append)
{
    if (!p)
        return;
    std::unique_ptr<LinearTransformationItem> point(p->getItem());
    QTimeLine *t = timeLine.data();
    if (!append || !target) {
        if (t)
            point->frame = t->endFrame();
        target = std::move(point);
        targetInList = false;
        return;
    }
    // Points are laid out before the time line runs; a synchronised transformation whose
    // shared time line is gone takes none either.
    if (!t || t->state() != QTimeLine::NotRunning)
        return;
    point->frame = t->endFrame();
    LinearTransformationItem *before = remaining.empty() ? target.get() : remaining.back().get();
    before->frame = t->frameForTime(p->time);
    remaining.push_back(std::move(point));
}

void LinearTransformation::setTimeLine(QTimeLine *t, bool sync)
{
    if (QTimeLine *old = timeLine.data())
        disconnect(old, nullptr, this, nullptr);
    timeLine = t;
    synchronised = sync;
    if (!t)
        return;
    connect(t, &QTimeLine::frameChanged, this, &LinearTransformation::frameChanged);
    connect(t, &QTimeLine::finished, this, &LinearTransformation::tfinished);
    if (target)
        target->frame = t->endFrame();
}

void LinearTransformation::play()
{
    QTimeLine *t = timeLine.data();
    if (!t || synchronised || !target || !object)
        return;
    // A paused transformation goes on from where it stood; a new, stopped or finished
    // one runs from the start.
    if (t->state() == QTimeLine::Paused)
        t->setPaused(false);
    else if (t->state() == QTimeLine::NotRunning)
        t->start();
}

void LinearTransformation::pause()
{
    QTimeLine *t = timeLine.data();
    if (!t || synchronised || !target || !object)
        return;
    if (t->state() == QTimeLine::Running)
        t->setPaused(true);
}

void LinearTransformation::stop()
{
    QTimeLine *t = timeLine.data();
    if (!t || !target || !object)
        return;
    if (!synchronised)
        t->stop();
    remaining.clear();
    targetInList = false;
}

static bool changesSomething(const LinearTransformationItem &p)
{
    return p.rotate || p.translate || p.scale;
}

void LinearTransformation::stop(AffectedProperties mask)
{
    if (!(getAffected() & mask))
        return;
    const auto clear = [mask](LinearTransformationItem &p) {
        if (mask & (X | Y))
            p.translate = false;
        if (mask & Angle)
            p.rotate = false;
        if (mask & (XScale | YScale))
            p.scale = false;
    };
    clear(*target);
    bool alive = changesSomething(*target);
    for (const auto &p : remaining) {
        clear(*p);
        alive = alive || changesSomething(*p);
    }
    if (!alive)
        stop();
}

static int affectedBy(const LinearTransformationItem &p)
{
    int flags = 0;
    if (p.scale)
        flags |= KSObjectTransformation::XScale | KSObjectTransformation::YScale;
    if (p.translate)
        flags |= KSObjectTransformation::X | KSObjectTransformation::Y;
    if (p.rotate)
        flags |= KSObjectTransformation::Angle;
    return flags;
}

KSObjectTransformation::AffectedProperties LinearTransformation::getAffected()
{
    if (!target)
        return AffectedProperties(0);
    int flags = affectedBy(*target);
    for (const auto &p : remaining)
        flags |= affectedBy(*p);
    return AffectedProperties(flags);
}

QString LinearTransformation::typeName()
{
    return QStringLiteral("LinearTransformation");
}

QTimeLine *LinearTransformation::getTimeLine() const
{
    return timeLine.data();
}

KSObject *LinearTransformation::getObject() const
{
    return object.data();
}

int LinearTransformation::remainingPoints() const
{
    return static_cast<int>(remaining.size()) + (targetInList ? 1 : 0);
}

bool LinearTransformation::curveForName(const QString &name, QEasingCurve *curve)
{
    // The curve shapes of a time line, as Qt's own time line maps them onto easing curves.
    QEasingCurve::Type type;
    if (name == QLatin1String("EaseInCurve"))
        type = QEasingCurve::InCurve;
    else if (name == QLatin1String("EaseOutCurve"))
        type = QEasingCurve::OutCurve;
    else if (name == QLatin1String("EaseInOutCurve"))
        type = QEasingCurve::InOutSine;
    else if (name == QLatin1String("LinearCurve"))
        type = QEasingCurve::Linear;
    else if (name == QLatin1String("SineCurve"))
        type = QEasingCurve::SineCurve;
    else if (name == QLatin1String("CosineCurve"))
        type = QEasingCurve::CosineCurve;
    else
        return false;
    *curve = QEasingCurve(type);
    return true;
}

bool LinearTransformation::pointPassed()
{
    if (emitOnPoints) {
        // A script handler may stop or replace the transformation; both only defer deletion.
        const QPointer<LinearTransformation> self(this);
        emit finished(object.data(), this);
        if (!self)
            return false;
    }
    targetInList = false;
    return !object.isNull();
}

void LinearTransformation::frameChanged(int frame)
{
    KSObject *o = object.data();
    if (!o || !target || !start)
        return;
    bool passed = false;
    // Frames beyond the target pass it: the target becomes the start of the next segment.
    // A frame may pass several points at once; each is announced in order.
    while (frame > target->frame && !remaining.empty()) {
        if (passed && !pointPassed())
            return;
        if (remaining.empty())
            break;
        repaintItem(o);
        start = std::move(target);
        target = std::move(remaining.front());
        remaining.pop_front();
        targetInList = true;
        // The anchors describe where the object stands as the new segment begins: at the
        // passed point's own position and scale where the point sets them. The object may
        // lag behind the point when a frame jumped past it.
        const float x = start->translate ? start->x : static_cast<float>(o->x());
        const float y = start->translate ? start->y : static_cast<float>(o->y());
        const int w = start->scale ? scriptNumberToInt(static_cast<float>(o->width()) * start->xscale) : o->swidth();
        const int h = start->scale ? scriptNumberToInt(static_cast<float>(o->height()) * start->yscale) : o->sheight();
        computeAnchors(x, y, w, h);
        passed = true;
    }

    QPolygonF before;
    if (instantRedraw)
        before = sceneArea(o);
    apply(frame);
    if (passed && !pointPassed())
        return;
    if (instantRedraw)
        repaintAreas(o, before);
}

void LinearTransformation::apply(int frame)
{
    KSObject *o = object.data();
    const LinearTransformationItem &s = *start;
    const LinearTransformationItem &t = *target;
    // At (or beyond) the target's frame, and on a segment of no length, the target's own
    // values apply: a move ends exactly on its key point whatever the rounding on the way.
    const bool atTarget = frame >= t.frame || t.frame <= s.frame;
    const float length = static_cast<float>(t.frame - s.frame);
    const float offset = static_cast<float>(frame - s.frame);
    const auto at = [&](float from, float to) -> float {
        if (atTarget)
            return to;
        return from + ((to - from) / length) * offset;
    };
    const int axisX = scriptNumberToInt(t.axisX);
    const int axisY = scriptNumberToInt(t.axisY);

    if (t.translate) {
        const int x = scriptNumberToInt(at(s.x, t.x));
        const int y = scriptNumberToInt(at(s.y, t.y));
        if (t.fixedMode & 1)
            o->setPos(scriptNumberToInt(s.x), y);
        else if (t.fixedMode & 2)
            o->setPos(x, scriptNumberToInt(s.y));
        else
            o->setPos(x, y);
    }
    if (t.rotate) {
        const qreal angle = scriptNumberToInt(at(s.angle, t.angle));
        if (t.hasAxis)
            o->rotate(angle, axisX, axisY);
        else
            o->rotate(angle);
    }
    if (t.shear) {
        const qreal h = at(s.hshear, t.hshear);
        const qreal v = at(s.vshear, t.vshear);
        if (t.hasAxis)
            o->shear(h, v, axisX, axisY);
        else
            o->shear(h, v);
    }
    if (t.scale) {
        const qreal xs = at(s.xscale, t.xscale);
        const qreal ys = at(s.yscale, t.yscale);
        if (t.hasAxis)
            o->scale(xs, ys, axisX, axisY);
        else
            o->scale(xs, ys);
        // Fixed modes keep an edge or the centre in place: 1, 2, 3 the left, top or
        // top-left edge at the segment's start, 5, 6, 7 the right, bottom or bottom-right
        // edge, other values with bit 1 or 2 (9, 10, 11) the centre.
        const int m = t.fixedMode;
        const bool horizontal = m & 1;
        const bool vertical = m & 2;
        if (horizontal || vertical) {
            const int sw = o->swidth();
            const int sh = o->sheight();
            int x = 0;
            int y = 0;
            if (m == 1 || m == 2 || m == 3) {
                x = scriptNumberToInt(s.x);
                y = scriptNumberToInt(s.y);
            } else if (m & 4) {
                x = scriptNumberToInt(right - static_cast<float>(sw));
                y = scriptNumberToInt(bottom - static_cast<float>(sh));
            } else {
                x = scriptNumberToInt(centreX - sw * 0.5);
                y = scriptNumberToInt(centreY - sh * 0.5);
            }
            if (horizontal && vertical)
                o->setPos(x, y);
            else if (vertical)
                o->setY(y);
            else
                o->setX(x);
        }
    }
}

void LinearTransformation::tfinished()
{
    // A time line whose frames run from 0 to 0 never reports a frame: its end applies the
    // target here.
    QTimeLine *t = timeLine.data();
    if (t && t->startFrame() == t->endFrame())
        frameChanged(t->endFrame());
    KSObject *o = object.data();
    if (!o)
        return;
    repaintItem(o);
    emit finished(o, this);
}
