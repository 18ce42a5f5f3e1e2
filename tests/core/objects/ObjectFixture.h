/*
 * Builds the scene that the object tests run against and takes it down again. setUp must run
 * before any other member: it points the engine's application path at the temporary directory,
 * creates the engine and a frameless 240x320 view without scroll bars, and registers BoxCreator
 * under "Box" in the factory's shared creator table. Tests then write files with write, load them
 * with load, reach objects with find and run script with eval. tearDown unloads the engine,
 * flushes deferred deletions, destroys the view before the engine, and removes the "Box" entry so
 * the next test starts with the table as it was.
 */
#pragma once

// Shared fixture of the object tests: an engine shown by a 240x320 view, a temporary
// application directory to write object files into, and a "Box" kind registered through
// the creator interface that draws a filled rectangle (groups and masks draw nothing).

#include "IObjectCreator.h"
#include "KSObject.h"
#include "KSObjectFactory.h"
#include "RenderEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTemporaryDir>
#include "OutsideXmlAttributes.h"

#include <memory>

class TestBox : public KSObject
{
public:
    explicit TestBox(RenderEngine *engine) : KSObject(engine) {}
    // Deleting the rectangle also deletes any child items Qt keeps under it.
    ~TestBox() override { delete rectItem; }

    QGraphicsItem *GetItem() override { return rectItem; }
    // Reads Size as "width;height" and Color as any name QColor accepts; without them the box is a
    // 10x10 red square.
    void BeginLoadFromXML(const OutsideXmlAttributes &attributes) override
    {
        QRectF r(0, 0, 10, 10);
        QColor color(Qt::red);
        for (int i = 0; i < attributes.count(); ++i) {
            if (attributes.localName(i) == QLatin1String("Size")) {
                const QStringList p = attributes.value(i).split(QLatin1Char(';'));
                r = QRectF(0, 0, p.value(0).toInt(), p.value(1).toInt());
            } else if (attributes.localName(i) == QLatin1String("Color")) {
                color = QColor(attributes.value(i));
            }
        }
        // A child box's rectangle is made under its parent's item so it moves with the parent, and
        // it is in the scene through that parent; only a top-level box is added to the scene
        // directly.
        rectItem = new QGraphicsRectItem(r, parent ? parent->GetItem() : nullptr);
        rectItem->setPen(Qt::NoPen);
        rectItem->setBrush(color);
        if (!parent)
            engine->scene.addItem(rectItem);
        item = rectItem;
    }
    void scheduleForRemoval() override
    {
        // The rectangle leaves the scene before the base class's removal runs, so a render right
        // after removal no longer shows it.
        if (rectItem && rectItem->scene())
            rectItem->scene()->removeItem(rectItem);
        KSObject::scheduleForRemoval();
    }

    QGraphicsRectItem *rectItem = nullptr;
};

// A drop target's answers are protected: tests ask them as the drag code does, through
// the base class's member (the call still reaches the kind's override).
struct DropProbe : KSObject
{
    static bool accepts(KSObject *target, KSObject *object)
    {
        const auto answer = &DropProbe::AcceptsDrop;
        return (target->*answer)(object);
    }
};

class BoxCreator : public IObjectCreator
{
public:
    KSObject *Create(QString) override { return new TestBox(RenderEngine::getInstance()); }
};

struct ObjectFixture
{
    std::unique_ptr<RenderEngine> engine;
    std::unique_ptr<QGraphicsView> view;
    QTemporaryDir dir;
    BoxCreator boxes;

    void setUp()
    {
        QString path = dir.path() + QLatin1Char('/');
        // The trailing slash lets relative file names given to load resolve inside the temporary
        // directory.
        RenderEngine::setAppPath(path);
        engine = std::make_unique<RenderEngine>();
        view = std::make_unique<QGraphicsView>(&engine->scene);
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(240, 320);
        // The scene rectangle matches the view's size, so scene coordinates are the view's pixels.
        engine->scene.setSceneRect(0, 0, 240, 320);
        // The creator table is shared by every fixture, so the entry is removed again in tearDown.
        KSObjectFactory::creators.insert(QStringLiteral("Box"), &boxes);
    }

    void tearDown()
    {
        if (engine)
            engine->Unload();
        // Objects that Unload left for deferred deletion are destroyed here, before the view and
        // engine go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The view shows the engine's scene, so it is destroyed first.
        view.reset();
        engine.reset();
        KSObjectFactory::creators.remove(QStringLiteral("Box"));
    }

    QString write(const QString &name, const QString &content)
    {
        QFile f(dir.path() + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content.toUtf8());
        return name;
    }

    KSObject *load(const QString &name, const QString &content, const QString &id = QString())
    {
        // The file is loaded by its relative name, which resolves against the application path set
        // in setUp.
        return engine->Load(write(name, content), id, true, nullptr);
    }

    QScriptValue eval(const QString &code)
    {
        return engine->getScriptEngine()->evaluate(code);
    }

    KSObject *find(const QString &path)
    {
        // A local copy is passed, so whatever FindObject does to its argument leaves the caller's
        // string as it was.
        QString p = path;
        return engine->FindObject(p);
    }
};
