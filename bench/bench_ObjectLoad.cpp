// Loading and removing an object file of 1,000 nested groups, each with a short script:
// the time per 1,000 objects loaded and the heap each live object costs. Beside it, a
// scene of leaves as widgets are drawn: each leaf a group holding a rectangle, a text and
// a click handler whose text is the same for every leaf.

#include "BenchEnvironment.h"
#include "BenchFailures.h"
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

// N leaves in groups of 10, those in groups of 10, up to the file's Root; a leaf is a
// 38x18 rectangle in one of 10 colours at its slot of a 40x20 grid, with a text showing
// its index and an "onClick" handler that counts clicks in a global. Every leaf stands on
// a line of its own, as a generator that indents its output writes it.
QString leafXml(int first, int count, int span, int depth)
{
    static const char *const colours[] = {"E74C3C", "F1C40F", "2ECC71", "3498DB", "9B59B6",
                                          "1ABC9C", "E67E22", "34495E", "95A5A6", "D35400"};
    QString xml;
    if (span == 1) {
        for (int i = first; i < first + count; ++i) {
            xml += QStringLiteral("<Group Id=\"l%1\" X=\"%2\" Y=\"%3\">"
                                  "<Shape Id=\"r\" Type=\"Rectangle\" Values=\"0;0;38;18\" FillColor=\"%4\"/>"
                                  "<Text Id=\"t\" X=\"2\" Y=\"1\" Text=\"%1\"/>"
                                  "<Script Function=\"onClick\">clicks = clicks + 1;</Script></Group>\n")
                       .arg(i)
                       .arg((i % 6) * 40)
                       .arg((i / 6) * 20)
                       .arg(QLatin1String(colours[i % 10]));
        }
        return xml;
    }
    for (int start = first; start < first + count; start += span) {
        xml += QStringLiteral("<Group Id=\"g%1_%2\">\n").arg(depth).arg(start);
        xml += leafXml(start, qMin(span, first + count - start), span / 10, depth + 1);
        xml += QStringLiteral("</Group>\n");
    }
    return xml;
}

QString writeLeafFile(const QString &dir, int leaves)
{
    int span = 1;
    while (span * 10 < leaves)
        span *= 10;
    const QString xml = QStringLiteral("<Root>\n") + leafXml(0, leaves, span, 0) + QStringLiteral("</Root>\n");
    const QString path = dir + QStringLiteral("/leaves%1.xml").arg(leaves);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(xml.toUtf8());
    return path;
}

// The path of leaf i of the scene of writeLeafFile() loaded as "scene".
QString leafPath(int leaves, int i)
{
    int span = 1;
    while (span * 10 < leaves)
        span *= 10;
    QString path = QStringLiteral("scene");
    for (int depth = 0; span > 1; ++depth, span /= 10)
        path += QStringLiteral(".g%1_%2").arg(depth).arg(i / span * span);
    return path + QStringLiteral(".l%1").arg(i);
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

// The leaf scene of `leaves` leaves loaded with "onLoad" raised (timed) and removed again
// (not timed); after each load leaf 0's handler must count a click and the last leaf must
// stand in the scene, or the run fails.
void LoadLeaves(benchmark::State &state)
{
    LoadFixture fx;
    RenderEngine &engine = fx.engine;
    const int leaves = int(state.range(0));
    const QString file = writeLeafFile(fx.dir.path(), leaves);
    double bytesPerLeaf = 0;
    for (auto _ : state) {
        engine.SetVariable(QStringLiteral("clicks"), QScriptValue(0));
        const size_t before = heapInUse();
        KSObject *root = engine.Load(file, QStringLiteral("scene"), true, nullptr);
        benchmark::DoNotOptimize(root);
        state.PauseTiming();
        const size_t loaded = heapInUse();
        bytesPerLeaf = double(loaded > before ? loaded - before : 0) / leaves;
        QString leaf0 = leafPath(leaves, 0);
        KSObject *first = engine.FindObject(leaf0);
        if (first)
            engine.CallFunction(first, QStringLiteral("onClick"), QList<QScriptValue>());
        if (!first || engine.GetVariable(QStringLiteral("clicks")).toInt32() != 1) {
            state.SkipWithError("leaf 0's click handler did not run");
            break;
        }
        QString last = leafPath(leaves, leaves - 1);
        if (!engine.FindObject(last)) {
            state.SkipWithError("the scene did not load whole: its last leaf is missing");
            break;
        }
        engine.Remove(root, true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        engine.getScriptEngine()->collectGarbage();
        state.ResumeTiming();
    }
    state.counters["leaves"] = leaves;
    state.counters["bytes_per_leaf"] = bytesPerLeaf;
}

} // namespace

// 1,000 and 5,000 leaves; 20 in a tiny run.
void leafCounts(benchmark::internal::Benchmark *b)
{
    if (BenchTiny::on())
        b->Arg(20);
    else
        b->Arg(1000)->Arg(5000);
}

BENCHMARK(LoadLeaves)->ArgName("leaves")->Apply(leafCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAndRemove)->ArgName("flat")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadOnly)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    BenchEnvironment environment;
    QApplication app(argc, argv);
    return BenchFailures::runBenchmarks(argc, argv);
}
