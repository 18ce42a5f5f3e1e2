#pragma once

#include <QObject>

#include "kestrocore_export.h"

struct LinearTransformationItem;

// One key point of a transformation as its maker describes it: target angle, position,
// scales and shears, the flags of what the point changes, the centre of rotation and
// scaling, and the time at which the point before it is reached. Scripts create it with
// the global constructor "TransformationParam"; the widget manager fills it directly.
class KESTROCORE_EXPORT TransformationParam : public QObject
{
    Q_OBJECT
    Q_PROPERTY(float angle READ getAngle WRITE setAngle)
    Q_PROPERTY(int x READ getX WRITE setX)
    Q_PROPERTY(int y READ getY WRITE setY)
    Q_PROPERTY(float xscale READ getXScale WRITE setXScale)
    Q_PROPERTY(float yscale READ getYScale WRITE setYScale)
    Q_PROPERTY(bool rotate READ getRotate WRITE setRotate)
    Q_PROPERTY(bool translate READ getTranslate WRITE setTranslate)
    Q_PROPERTY(bool scale READ getScale WRITE setScale)
    Q_PROPERTY(bool shear READ getShear WRITE setShear)
    Q_PROPERTY(int fixedMode READ fixedModeProperty WRITE setFixedMode)
    Q_PROPERTY(int axisX READ getXAxis WRITE setXAxis)
    Q_PROPERTY(int axisY READ getYAxis WRITE setYAxis)
    Q_PROPERTY(int time READ getTime WRITE setTime)
    Q_PROPERTY(float vshear READ getVShear WRITE setVShear)
    Q_PROPERTY(float hshear READ getHShear WRITE setHShear)

public:
    TransformationParam();
    // The parent is accepted for the script constructor and not used: the object has none.
    explicit TransformationParam(QObject *parent);
    ~TransformationParam() override;

    // A new key-point record, owned by the caller, holding the values of the properties
    // whose flags are set (the others keep the record's defaults), the fixed mode and the
    // centre. A centre at (0, 0) counts as none. The frame is set by the transformation.
    LinearTransformationItem *getItem() const;

    float getAngle() const { return angle; }
    void setAngle(float v) { angle = v; }
    int getX() const { return x; }
    void setX(int v) { x = v; }
    int getY() const { return y; }
    void setY(int v) { y = v; }
    float getXScale() const { return xscale; }
    void setXScale(float v) { xscale = v; }
    float getYScale() const { return yscale; }
    void setYScale(float v) { yscale = v; }
    float getHShear() const { return hshear; }
    void setHShear(float v) { hshear = v; }
    float getVShear() const { return vshear; }
    void setVShear(float v) { vshear = v; }
    bool getRotate() const { return rotate; }
    void setRotate(bool v) { rotate = v; }
    bool getTranslate() const { return translate; }
    void setTranslate(bool v) { translate = v; }
    bool getScale() const { return scale; }
    void setScale(bool v) { scale = v; }
    bool getShear() const { return shear; }
    void setShear(bool v) { shear = v; }
    // Whether a fixed mode is set; the full value is in `fixedMode`.
    bool getFixedMode() const { return fixedMode != 0; }
    void setFixedMode(int v) { fixedMode = v; }
    int getXAxis() const { return axisX; }
    void setXAxis(int v) { axisX = v; }
    int getYAxis() const { return axisY; }
    void setYAxis(int v) { axisY = v; }
    int getTime() const { return time; }
    void setTime(int v) { time = v; }

    float angle = 0;    // target rotation in degrees
    int x = 0;          // target horizontal position
    int y = 0;          // target vertical position
    float xscale = 1.0f; // target horizontal scale
    float yscale = 1.0f; // target vertical scale
    float hshear = 0;   // target horizontal shear
    float vshear = 0;   // target vertical shear
    bool rotate = false;    // the point changes the angle
    bool translate = false; // the point changes the position
    bool scale = false;     // the point changes the scale factors
    bool shear = false;     // the point changes the shears
    int fixedMode = 0;  // edge or centre kept in place while scaling, frozen axis
    int axisX = 0;      // centre of rotation, scaling and shearing, horizontal
    int axisY = 0;      // and vertical
    int time = 0;       // for an appended point: when the point before it is reached (ms)

private:
    // Scripts read the fixed mode as 1 or 0.
    int fixedModeProperty() const { return fixedMode != 0 ? 1 : 0; }
};
