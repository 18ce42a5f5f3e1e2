#include "KSMainProvider.h"

#include "FunctionArguments.h"
#include "GestureParam.h"
#include "IApplication.h"
#include "KSObject.h"
#include "WidgetInstance.h"

// ---------------------------------------------------------------------------------------
// Windows and layout sets.

LayoutSwitcher::Hooks KSMainProvider::switcherHooks()
{
    LayoutSwitcher::Hooks hooks;
    hooks.container = [this](int window) { return container(window); };
    hooks.stopSaving = [this] { layoutSets.cancelDelayedSave(); };
    hooks.loadSet = [this](bool landscape, int set) { layoutSets.loadSet(landscape, set); };
    hooks.applySet = [this] { layoutSets.applyLayout(true); };
    hooks.clearSnaps = [this] { snapping.clear(); };
    hooks.snapWindow = [this] {
        if (snapping.isOn()) {
            for (WidgetInstance *instance : qAsConst(instances[layoutSets.store().currentIndex]))
                addToSnapper(instance);
        }
    };
    return hooks;
}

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
    const int lastLayout = maxLayouts - 1;
    const int lastWindow = maxWindows - 1;
    switch (p->gesture) {
    case 1:
        if (switcher.currentLayout <= 0)
            switcher.switchLayout(lastLayout, true);
        else if (switcher.currentLayout > lastLayout)
            switcher.switchLayout(lastLayout, false);
        else
            switcher.switchLayout(switcher.currentLayout - 1, false);
        break;
    case 2:
        if (switcher.currentLayout >= lastLayout)
            switcher.switchLayout(0, true);
        else
            switcher.switchLayout(switcher.currentLayout + 1, false);
        break;
    case 3:
        if (switcher.currentWindow <= 0)
            switcher.switchWindow(lastWindow, true);
        else
            switcher.switchWindow(qMin(switcher.currentWindow - 1, lastWindow), false);
        break;
    case 4:
        if (switcher.currentWindow >= lastWindow)
            switcher.switchWindow(0, true);
        else
            switcher.switchWindow(switcher.currentWindow + 1, false);
        break;
    default:
        break;
    }
    p->handled = true;
}

void KSMainProvider::setFullScreen(FunctionArguments *args)
{
    if (args->count() != 1 || !args->at(0).isBool())
        return;
    app->setFullscreen(args->at(0).toBool());
}

QScriptValue KSMainProvider::getFullScreen(FunctionArguments *)
{
    return QScriptValue(app->fullscreen());
}
