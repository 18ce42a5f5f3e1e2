#pragma once

#include "PlatformTypes.h"
#include "kestrocore_export.h"

class KSGraphicEventObjectBase;

// What may follow the end of a drag that found no drop. The snap-back brings an object
// that an elastic drag let go beyond its drag bounds back inside them with a short eased
// key-frame move. The fling lets a kinetic drag glide on along its axis at the drag's
// average speed, slowing down until it stops or reaches the bound ahead. Both become the
// object's current transformation, so a new drag, a script or another transformation
// replaces them like any other.
class KESTROCORE_EXPORT KSReleaseMotion
{
public:
    // Starts a snap-back of the item's object when the object lies outside its bounds on
    // an axis of `dragFlags` (only for bounds with both Elastic and ApplyToObject), and
    // then releases the item's mouse grab. True when it started one.
    static bool snapBack(KSGraphicEventObjectBase *itemBase, int dragFlags);

    // Flings the item's object after its kinetic drag ended at the tick count `now`. False,
    // with nothing done, when the drag does not fling: it moved less than a pixel along
    // its axis, lasted 600 ms or more, or had no start time recorded (only kinetic drags
    // of objects that do not drag on all axes are timed). Otherwise it makes the velocity
    // transformation the bounds allow and plays the object's current transformation.
    static bool fling(KSGraphicEventObjectBase *itemBase, DWORD now);
};
