// Loading and removing an object file of 1,000 nested groups, each with a short script:
// the time per 1,000 objects loaded and the heap each live object costs.

#include "BenchEnvironment.h"
#include "KSObject.h"
#include "RenderEngine.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

constexpr int ObjectCount = 1000;

QString writeFlatFile(const QString &dir)
{
    QString xml = QStringLiteral("<Root>");
    for (int i = 0; i < ObjectCount - 1; ++i)
        xml += QStringLiteral("<Group Id=\"g%1\" X=\"1\" Size=\"10;10\"><Script>this.n = %1;</Script></Group>").arg(i);
    xml += QStringLiteral("</Root>");
    const QString path = dir + QStringLiteral("/flat.xml");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(xml.toUtf8());
    return path;
}

QString writeNestedFile(const QString &dir)
{
    QString xml = QStringLiteral("<Root>");
    for (int i = 0; i < ObjectCount - 1; ++i)
        xml += QStringLiteral("<Group Id=\"g%1\" X=\"1\" Size=\"10;10\"><Script>this.n = %1;</Script>").arg(i);
    for (int i = 0; i < ObjectCount - 1; ++i)
        xml += QStringLiteral("</Group>");
    xml += QStringLiteral("</Root>");
    const QString path = dir + QStringLiteral("/nested.xml");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(xml.toUtf8());
    return path;
}

// An engine shown by a 240x320 view, as the application sets it up, over a temporary
// application directory.
struct LoadFixture
{
    LoadFixture()
    {
        QString appPath = dir.path() + QLatin1Char('/');
        RenderEngine::setAppPath(appPath);
        view.resize(240, 320);
        engine.scene.setSceneRect(0, 0, 240, 320);
    }

    QTemporaryDir dir;
    RenderEngine engine;
    QGraphicsView view{&engine.scene};
};

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Nested 1,000 deep (paths grow with the depth) or 1,000 siblings.
void LoadAndRemove(benchmark::State &state)
{
    LoadFixture fx;
    RenderEngine &engine = fx.engine;
    const QString file = state.range(0) ? writeFlatFile(fx.dir.path()) : writeNestedFile(fx.dir.path());
    double bytesPerObject = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        KSObject *root = engine.Load(file, QStringLiteral("nested"), true, nullptr);
        benchmark::DoNotOptimize(root);
        const size_t loaded = heapInUse();
        bytesPerObject = double(loaded > before ? loaded - before : 0) / ObjectCount;
        engine.Remove(root, true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        engine.getScriptEngine()->collectGarbage();
    }
    state.counters["objects"] = ObjectCount;
    state.counters["bytes_per_object"] = bytesPerObject;
}

// Loading alone, for the figure per 1,000 objects (removal is timed outside).
void LoadOnly(benchmark::State &state)
{
    LoadFixture fx;
    RenderEngine &engine = fx.engine;
    const QString file = writeNestedFile(fx.dir.path());
    for (auto _ : state) {
        KSObject *root = engine.Load(file, QStringLiteral("nested"), true, nullptr);
        benchmark::DoNotOptimize(root);
        state.PauseTiming();
        engine.Remove(root, true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(LoadAndRemove)->ArgName("flat")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadOnly)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    BenchEnvironment environment;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
