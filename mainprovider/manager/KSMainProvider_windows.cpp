/*
 * Routes view gestures and transform ends to the switcher, and gives scripts the full-screen state
 * to set and read. The gesture handler turns each of four gesture codes into one step of the
 * layout set or of the window, taking its bounds from the counts of the view place and of the
 * windows. A wrap from one end to the other is passed to the switcher as such, and the gesture is
 * then marked handled.
 */
#include "KSMainProvider.h"

#include "FunctionArguments.h"
#include "GestureParam.h"
#include "IApplication.h"
#include "KSObject.h"

// ---------------------------------------------------------------------------------------
// Windows and layout sets.

void KSMainProvider::transformFinished(KSObject *o, KSObjectTransformation *)
{
    switcher.transformFinished(o);
}

void KSMainProvider::gesture(GestureParam *p)
{
    if (!p || p->handled)
        return;
    // The target stays in range also when the current set lies beyond a reduced number
    // of sets; a wrap keeps the direction of the motion.
    const int lastLayout = place.layoutCount() - 1;
    const int lastWindow = windows.count() - 1;
    switch (p->gesture) {
    // Codes 1 and 2 step the layout set down and up, codes 3 and 4 the window. With 4 sets (last
    // 3) and a current set of 5 left over from a larger count, code 1 goes to set 3 without a wrap
    // and code 2 wraps to 0.
    case 1:
        if (place.layout() <= 0)
            switcher.switchLayout(lastLayout, true);
        else if (place.layout() > lastLayout)
            switcher.switchLayout(lastLayout, false);
        else
            switcher.switchLayout(place.layout() - 1, false);
        break;
    case 2:
        if (place.layout() >= lastLayout)
            switcher.switchLayout(0, true);
        else
            switcher.switchLayout(place.layout() + 1, false);
        break;
    case 3:
        if (place.window() <= 0)
            switcher.switchWindow(lastWindow, true);
        else
            switcher.switchWindow(qMin(place.window() - 1, lastWindow), false);
        break;
    case 4:
        if (place.window() >= lastWindow)
            switcher.switchWindow(0, true);
        else
            switcher.switchWindow(place.window() + 1, false);
        break;
    default:
        break;
    }
    p->handled = true;
}

void KSMainProvider::setFullScreen(FunctionArguments *args)
{
    // Exactly one boolean argument is required; anything else leaves the full-screen state as it
    // is.
    if (args->count() != 1 || !args->at(0).isBool())
        return;
    app->setFullscreen(args->at(0).toBool());
}

QScriptValue KSMainProvider::getFullScreen(FunctionArguments *)
{
    return QScriptValue(app->fullscreen());
}
