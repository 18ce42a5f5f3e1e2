#pragma once

// What the transformations' tests share: an object engine and view made anew for every
// test, a script array `log` of the transformations finished, boxes that write to it, and
// the moves and the linear transformation of a box.

#include "KSObject.h"
#include "LinearTransformation.h"
#include "ObjectFixture.h"
#include "TransformationParam.h"

#include <QtTest>

#include <memory>

struct TransformationFixture
{
    void setUp()
    {
        fx.setUp();
        fx.eval(QStringLiteral("var log = [];"));
    }
    void tearDown() { fx.tearDown(); }

    // A 40 x 20 group, scriptable as the global of its id, recording "onTransformFinished".
    KSObject *box(int x = 0, int y = 0, const QString &id = QStringLiteral("b"))
    {
        const QString xml = QStringLiteral("<Root Size=\"40;20\"/>");
        KSObject *o = fx.load(id + QStringLiteral(".xml"), xml, id);
        if (o) {
            o->setPos(x, y); // a file's top object takes no position from its attributes
            fx.eval(id + QStringLiteral(".onTransformFinished = function(n) { log.push(n); };"));
        }
        return o;
    }

    static LinearTransformation *linear(KSObject *o) { return qobject_cast<LinearTransformation *>(o->transform()); }

    // A key point that moves to (x, y).
    static std::unique_ptr<TransformationParam> move(int x, int y = 0, int time = 0)
    {
        auto p = std::make_unique<TransformationParam>();
        p->translate = true;
        p->x = x;
        p->y = y;
        p->time = time;
        return p;
    }

    // What the boxes' onTransformFinished handlers logged.
    QStringList log() { return fx.eval(QStringLiteral("log.join(',')")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts); }

    ObjectFixture fx;
};
