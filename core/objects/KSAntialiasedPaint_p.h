#pragma once

#include <QPainter>

// Turns antialiasing on for one shape's paint and puts the hint back as it was. The shapes
// used to save and restore the whole painter state around their paint, which the scene
// already does around every item; only the hint is theirs to undo.
class KSAntialiasedPaint
{
public:
    explicit KSAntialiasedPaint(QPainter *p) : painter(p), wasOn(p->testRenderHint(QPainter::Antialiasing))
    {
        if (!wasOn)
            painter->setRenderHint(QPainter::Antialiasing, true);
    }
    ~KSAntialiasedPaint()
    {
        if (!wasOn)
            painter->setRenderHint(QPainter::Antialiasing, false);
    }
    KSAntialiasedPaint(const KSAntialiasedPaint &) = delete;
    KSAntialiasedPaint &operator=(const KSAntialiasedPaint &) = delete;

private:
    QPainter *painter;
    bool wasOn; // the hint before the paint
};
