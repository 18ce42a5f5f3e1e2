#pragma once

// One key point of a key-frame transformation, copied from a TransformationParam when the
// point is given to the transformation. Fields a point does not change keep the values
// of a new record; when the point has been passed, they are the start values of the
// next segment.
struct LinearTransformationItem
{
    float angle = 0;       // angle in degrees
    float x = 0;           // horizontal position
    float y = 0;           // vertical position
    float xscale = 1.0f;   // horizontal scale
    float yscale = 1.0f;   // vertical scale
    float hshear = 0;      // horizontal shear
    float vshear = 0;      // vertical shear
    bool rotate = false;   // changes the angle
    bool translate = false; // changes the position
    bool scale = false;    // changes the scale
    bool shear = false;    // changes the shear
    bool hasAxis = false;  // turns, scales and shears around (axisX, axisY), not the item's origin
    float axisX = 0;       // centre, horizontal
    float axisY = 0;       // centre, vertical
    int frame = 0;         // the time-line frame at which the point is reached
    int fixedMode = 0;     // edge or centre kept in place while scaling, frozen position axis
};
