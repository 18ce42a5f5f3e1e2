// Cost of a script call through the provider bridge to a provider that does nothing:
// direct (the call runs at once on the GUI thread) and queued (the call goes to the
// command thread, which calls a script callback back on the GUI thread; measured until
// the callback has run).

#include "BenchEnvironment.h"
#include "BenchFailures.h"
#include "AppContainer.h"
#include "Application.h"
#include "MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScriptEngine>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The script's callback target: counts the callbacks that have run.
class Sink : public QObject
{
    Q_OBJECT
public:
    int count = 0;
public slots:
    void pong() { ++count; }
};

struct Bridge
{
    QTemporaryDir appDir;
    std::unique_ptr<AppContainer> container;
    Application *app = nullptr;
    Sink sink;
    QScriptValue bench;     // the provider's script object "Bench"
    QScriptValue nothing;   // Bench.nothing
    QScriptValue ping;      // Bench.ping
    QScriptValue pong;      // Sink.pong, the queued call's callback
    QScriptValue sinkObject; // Sink, the callback's this

    bool start()
    {
        const QString providers = appDir.path() + QStringLiteral("/providers/");
        QDir().mkpath(providers);
        const QString plugin = QStringLiteral(KESTROX_BENCH_PROVIDER);
        if (!QFile::copy(plugin, providers + QStringLiteral("bench.") + QFileInfo(plugin).suffix()))
            return false;
        QFile list(providers + QStringLiteral("providers.xml"));
        if (!list.open(QIODevice::WriteOnly))
            return false;
        list.write("<Providers><Provider File=\"bench.dll\"/></Providers>");
        list.close();

        QString path = appDir.path();
        RenderEngine::setAppPath(path);
        container = std::make_unique<AppContainer>(0, 0);
        app = new Application(container.get());
        app->resizeApp(QSize(240, 294)); // ends start-up: the command thread runs
        QScriptEngine *engine = app->renderEngine()->getScriptEngine();
        engine->globalObject().setProperty(QStringLiteral("Sink"), engine->newQObject(&sink));
        bench = engine->globalObject().property(QStringLiteral("Bench"));
        nothing = bench.property(QStringLiteral("nothing"));
        ping = bench.property(QStringLiteral("ping"));
        sinkObject = engine->globalObject().property(QStringLiteral("Sink"));
        pong = sinkObject.property(QStringLiteral("pong"));
        return app->isInitialized() && nothing.isFunction() && ping.isFunction() && pong.isFunction();
    }

    ~Bridge()
    {
        delete app;
        container.reset();
    }
};

Bridge *bridge = nullptr;

void DirectCall(benchmark::State &state)
{
    const QScriptValueList args{QScriptValue(1), QScriptValue(QStringLiteral("two"))};
    for (auto _ : state)
        bridge->nothing.call(bridge->bench, args);
}
BENCHMARK(DirectCall);

void QueuedRoundTrip(benchmark::State &state)
{
    const QScriptValueList args{bridge->pong, bridge->sinkObject};
    for (auto _ : state) {
        const int expected = bridge->sink.count + 1;
        bridge->ping.call(bridge->bench, args);
        while (bridge->sink.count < expected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
BENCHMARK(QueuedRoundTrip);

} // namespace

int main(int argc, char **argv)
{
    BenchEnvironment environment;
    QApplication application(argc, argv);

    Bridge b;
    if (!b.start()) {
        fprintf(stderr, "the bench provider did not load\n");
        return 1;
    }
    bridge = &b;
    const int result = BenchFailures::runBenchmarks(argc, argv);
    bridge = nullptr;
    return result;
}

#include "bench_ScriptBridge.moc"
