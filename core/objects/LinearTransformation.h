#pragma once

#include "KSObjectTransformation.h"
#include "LinearTransformationItem.h"

#include <QPointer>

#include <deque>
#include <memory>

class QEasingCurve;
class QTimeLine;
class RenderEngine;
class TransformationParam;

// The key-frame transformation: moves, rotates, scales and shears one object from the
// state it had when the transformation was made, through zero or more intermediate key
// points, to a final key point, on the frames of a QTimeLine whose easing curve gives the
// pace. Several objects move in step when their transformations share one time line; the
// one that made the time line owns it and alone starts, pauses and stops it.
class KESTROCORE_EXPORT LinearTransformation : public KSObjectTransformation
{
    Q_OBJECT
public:
    LinearTransformation();
    ~LinearTransformation() override;

    // Records the object and makes the start point from its present state.
    void setObject(KSObject *o);
    // Copies a key point. Without `append` (or without a target yet) it becomes the
    // target; with `append` it is added after the last point, and its `time` says when
    // the point before it is reached. Appending is ignored once the time line has started.
    void addPoint(TransformationParam *p, bool append);
    // The time line that drives the transformation; a synchronised one belongs to another
    // transformation and is never started, paused, stopped or deleted by this one.
    void setTimeLine(QTimeLine *t, bool synchronised);

    // Starts the time line, or resumes it after a pause.
    void play() override;
    void pause() override;
    void stop(AffectedProperties mask) override;
    void stop() override;
    AffectedProperties getAffected() override;
    QString typeName() override;

    QTimeLine *getTimeLine() const;
    KSObject *getObject() const;
    bool isSynchronised() const { return synchronised; }
    // The key points after the one being moved towards; while a passed point is being
    // announced, the new target still counts among them.
    int remainingPoints() const;

    // The easing curve of a creator's curve name ("EaseInCurve", "EaseOutCurve",
    // "EaseInOutCurve", "LinearCurve", "SineCurve", "CosineCurve", compared exactly);
    // false for any other name, leaving `curve` as it was.
    static bool curveForName(const QString &name, QEasingCurve *curve);

    bool emitOnPoints = true; // emit `finished` also each time an intermediate point is passed

private slots:
    void frameChanged(int frame);
    void tfinished();

private:
    void apply(int frame);
    // Announces a passed point and stops counting the new target as remaining; false when
    // the object went away meanwhile.
    bool pointPassed();
    // The fixed-mode anchors of a segment start: its right and bottom edges and its centre.
    void computeAnchors(float x, float y, int scaledWidth, int scaledHeight);

    QPointer<QTimeLine> timeLine;   // owned unless synchronised
    QPointer<KSObject> object;      // the animated object
    QPointer<RenderEngine> engine;  // the object's engine, where the time line is registered
    std::unique_ptr<LinearTransformationItem> target; // the point being moved towards
    std::unique_ptr<LinearTransformationItem> start;  // the point the segment starts from
    std::deque<std::unique_ptr<LinearTransformationItem>> remaining; // points after the target
    bool targetInList = false;      // the target was just taken from `remaining` and still counts
    float right = 0;                // anchors for fixed-mode scaling
    float bottom = 0;
    float centreX = 0;
    float centreY = 0;
    bool synchronised = false;      // the time line belongs to another transformation
};
