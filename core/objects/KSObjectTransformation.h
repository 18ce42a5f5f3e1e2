#pragma once

#include <QObject>
#include <QPolygonF>
#include <QString>

#include "kestrocore_export.h"

class KSObject;

// Base of an animation of a widget object's properties over time: the key-frame kind
// (LinearTransformation) and the velocity kind (VelocityTransformation). An object has at
// most one current transformation; the object's transformation operations create, start,
// pause and stop it, and the transformation reports its end through `finished`.
class KESTROCORE_EXPORT KSObjectTransformation : public QObject
{
    Q_OBJECT
public:
    // The properties a transformation changes; scripts name them "translation" (3),
    // "scaling" (12) and "rotation" (16). Shear has no flag.
    enum AffectedProperties { X = 1, Y = 2, XScale = 4, YScale = 8, Angle = 16 };

    KSObjectTransformation();
    ~KSObjectTransformation() override;

    // Starts the transformation, or continues it after a pause.
    virtual void play() = 0;
    // Holds the transformation where it is.
    virtual void pause() = 0;
    // Removes the properties in `mask` from what the transformation still changes and
    // stops it when nothing is left.
    virtual void stop(AffectedProperties mask) = 0;
    // Stops the transformation without emitting `finished`.
    virtual void stop() = 0;
    // The properties the transformation still changes; none in the base.
    virtual AffectedProperties getAffected();
    // "LinearTransformation" or "VelocityTransformation".
    virtual QString typeName() = 0;

    bool instantRedraw = false; // every step repaints the affected part of the view at once

signals:
    void finished(KSObject *o, KSObjectTransformation *t);

protected:
    // Instant redraw: the object's full area in scene coordinates before a step, then
    // the old and new areas repainted synchronously on the engine's view after it.
    static QPolygonF sceneArea(KSObject *o);
    static void repaintAreas(KSObject *o, const QPolygonF &before);
    // Repaints at once the part of the engine's view that the object's item covers.
    static void repaintItem(KSObject *o);
};
