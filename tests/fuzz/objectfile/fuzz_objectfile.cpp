// Object files through the engine: each input is an object file (with its scripts) loaded
// as a top-level object into a fresh engine over the default application directory, as
// the widget manager loads a widget, then unloaded again. Scripts that never return are
// not a finding here (scripts have no time limit): the harness aborts an evaluation that
// runs longer than a second.

#include "FuzzSupport.h"
#include "MessageBoxes.h"
#include "RenderEngine.h"

#include <QGraphicsView>
#include <QScriptEngine>
#include <QTimer>

#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::application();
    QString appPath = QStringLiteral(KESTROX_SOURCE_DIR "/appdir/");
    RenderEngine::setAppPath(appPath);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzSupport::application();
    const QString file = FuzzSupport::write(QStringLiteral("objects/fuzz.xml"), data, size);
    {
        auto engine = std::make_unique<RenderEngine>();
        QGraphicsView view(&engine->scene);
        view.resize(240, 320);
        engine->scene.setSceneRect(0, 0, 240, 320);
        QScriptEngine *script = engine->getScriptEngine();
        script->setProcessEventsInterval(50);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, script, [script] { script->abortEvaluation(); });
        limit.start(1000);
        engine->Load(file, QStringLiteral("fuzz"), true, nullptr);
        QCoreApplication::processEvents();
        limit.start(1000);
        engine->Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MessageBoxes::clearRecords();
    return 0;
}
