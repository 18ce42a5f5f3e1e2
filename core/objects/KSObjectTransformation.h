#pragma once

#include <QObject>

#include "kestrocore_export.h"

class KSObject;

// Base of an animation of a widget object's properties over time.
class KESTROCORE_EXPORT KSObjectTransformation : public QObject
{
    Q_OBJECT
public:
    // The properties a transformation changes; scripts name them "translation" (3),
    // "scaling" (12) and "rotation" (16).
    enum AffectedProperties { X = 1, Y = 2, XScale = 4, YScale = 8, Angle = 16 };

    explicit KSObjectTransformation(KSObject *object);
    ~KSObjectTransformation() override;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;

    KSObject *object() const { return target; }

signals:
    void finished(KSObject *object, KSObjectTransformation *transformation);

protected:
    KSObject *target; // the object the transformation animates
};
