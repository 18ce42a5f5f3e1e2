// Start-up of the engine on the Today screen: the application object with its providers,
// then the first resize, which runs the main provider's BeginInitialize and
// EndInitialize (main screen, windows, layout set, widgets bar, catalogue, widgets of the
// layout). Measured on a copy of the default application directory and on one with 20
// widgets, all of them open in the layout; with and without the first frame drawn.

#include "BenchEnvironment.h"
#include "BenchFailures.h"
#include "AppContainer.h"
#include "Application.h"
#include "KSObject.h"
#include "MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QSize ViewSize(240, 294);

// A copy of the default application directory with its providers; with `widgets` set, a
// catalogue of that many widgets (the default samples in turn) all open in the first
// layout set. Null when the copy could not be made.
std::unique_ptr<QTemporaryDir> makeAppDir(int widgets)
{
    auto dir = std::make_unique<QTemporaryDir>();
    if (!BenchEnvironment::copyAppDir(QStringLiteral(KESTROX_SOURCE_DIR "/appdir"),
                                      QStringLiteral(KESTROX_PROVIDER_PLUGINS).split(QLatin1Char('|')),
                                      QStringLiteral(KESTROX_APP_LIBRARIES).split(QLatin1Char('|')), dir->path()))
        return nullptr;
    if (widgets > 0) {
        BenchEnvironment::write(dir->path() + QStringLiteral("/widgets.xml"), BenchEnvironment::widgetCatalogue(widgets));
        BenchEnvironment::write(dir->path() + QStringLiteral("/layouts/LayoutP0.xml"),
                                BenchEnvironment::widgetLayout(0, widgets, 50, "BackP.png"));
    }
    return dir;
}

// One start-up per iteration; the shutdown of the previous one is not timed.
void StartUp(benchmark::State &state)
{
    const int widgets = static_cast<int>(state.range(0));
    const bool firstFrame = state.range(1) != 0;
    std::unique_ptr<QTemporaryDir> dir = makeAppDir(widgets);
    if (!dir) {
        state.SkipWithError("the application directory could not be laid out");
        return;
    }
    QString path = dir->path();
    RenderEngine::setAppPath(path);
    int open = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QSettings().clear();
        MessageBoxes::clearRecords();
        state.ResumeTiming();

        auto container = std::make_unique<AppContainer>(0, 0);
        auto *app = new Application(container.get());
        app->resizeApp(ViewSize);
        if (firstFrame)
            benchmark::DoNotOptimize(app->grab());

        state.PauseTiming();
        QString windowPath = QStringLiteral("MAIN.WidgetsContainerMask.WidgetsContainer0");
        KSObject *window = app->FindObject(windowPath);
        open = window ? window->children.size() : 0;
        const bool started = app->isInitialized();
        const std::vector<MessageBoxes::Record> boxes = MessageBoxes::records();
        delete app;
        container.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A run that could not measure ends here: the timer stays paused.
        if (!started || !boxes.empty() || open < qMax(1, widgets)) {
            const std::string why = !started ? std::string("the start-up did not complete")
                : !boxes.empty() ? "a message box was shown: " + boxes.front().title + ": " + boxes.front().text
                                 : "not every widget stands in the first window";
            state.SkipWithError(why.c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["widgets_open"] = open;
}
// The default screen and 20 widgets, each without and with the first frame; a tiny run
// starts once with 2 widgets and the frame.
void startUps(benchmark::internal::Benchmark *b)
{
    if (BenchTiny::on())
        b->Args({2, 1});
    else
        b->Args({0, 0})->Args({0, 1})->Args({20, 0})->Args({20, 1});
}

BENCHMARK(StartUp)
    ->ArgNames({"widgets", "frame"})
    ->Apply(startUps)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(BenchTiny::size(20, 1));

} // namespace

int main(int argc, char **argv)
{
    BenchEnvironment environment;
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    return BenchFailures::runBenchmarks(argc, argv);
}
