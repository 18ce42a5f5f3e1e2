#pragma once

// The scene both animation benchmarks measure: 200 small squares (16 x 16 shapes) on a
// grid of 10 columns in a 240 x 320 engine and view, each of which can be given its own
// key-frame move across the screen while it turns a full turn about its centre (10 s at
// 25 frames per second, linear pace, so that every frame brings every object a new place).

#include "KSObject.h"
#include "LinearTransformation.h"
#include "RenderEngine.h"
#include "TransformationParam.h"

#include <QCoreApplication>
#include <QFile>
#include <QGraphicsView>
#include <QTemporaryDir>

#include <memory>
#include <vector>

struct AnimationScene
{
    static constexpr int ObjectCount = 200;
    static constexpr int Duration = 10000; // ms of one move
    static constexpr int Fps = 25;

    QTemporaryDir appDir;
    std::unique_ptr<RenderEngine> engine;
    std::unique_ptr<QGraphicsView> view;
    std::vector<KSObject *> objects;

    // Makes the engine and its (hidden) view and loads the squares; false when they did
    // not load.
    bool load()
    {
        QString path = appDir.path() + QLatin1Char('/');
        RenderEngine::setAppPath(path);
        engine = std::make_unique<RenderEngine>();
        engine->scene.setSceneRect(0, 0, 240, 320);
        view = std::make_unique<QGraphicsView>(&engine->scene);
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(240, 320);

        QString xml = QStringLiteral("<Root>");
        for (int i = 0; i < ObjectCount; ++i)
            xml += QStringLiteral("<Shape Id=\"s%1\" X=\"%2\" Y=\"%3\" Type=\"Rectangle\" Values=\"0;0;16;16\" "
                                  "FillColor=\"%4\" LineColor=\"333333\"/>")
                       .arg(i)
                       .arg((i % 10) * 24)
                       .arg((i / 10) * 16)
                       .arg(QStringLiteral("%1").arg(0x204060 + i * 0x000301, 6, 16, QLatin1Char('0')));
        xml += QStringLiteral("</Root>");
        QFile file(appDir.path() + QStringLiteral("/animation.xml"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(xml.toUtf8());
        file.close();
        KSObject *root = engine->Load(QStringLiteral("animation.xml"), QStringLiteral("animation"));
        if (!root)
            return false;
        objects.assign(root->children.begin(), root->children.end());
        return objects.size() == ObjectCount;
    }

    // Object i back at its grid place with a new move, not yet played.
    LinearTransformation *newMove(size_t i)
    {
        KSObject *o = objects[i];
        o->setPos(static_cast<int>(i % 10) * 24, static_cast<int>(i / 10) * 16);
        o->rotate(0, 8, 8);
        TransformationParam p;
        p.translate = true;
        p.x = 216 - o->x();
        p.y = 304 - o->y();
        p.rotate = true;
        p.angle = 360;
        p.axisX = 8;
        p.axisY = 8;
        o->createTransformation(&p, Duration, Fps, QStringLiteral("LinearCurve"), true);
        return qobject_cast<LinearTransformation *>(o->transform());
    }

    // Unloads the squares and lets their deferred deletions run, then drops the view and
    // the engine.
    void stop()
    {
        engine->Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.reset();
        engine.reset();
    }
};
