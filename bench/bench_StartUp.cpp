// Start-up of the engine on the Today screen: the application object with its providers,
// then the first resize, which runs the main provider's BeginInitialize and
// EndInitialize (main screen, windows, layout set, widgets bar, catalogue, widgets of the
// layout). Measured on a copy of the default application directory and on one with 20
// widgets, all of them open in the layout; with and without the first frame drawn.

#include "BenchEnvironment.h"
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

// A copy of the default application directory with the main provider; with `widgets`
// set, a catalogue of that many widgets (the default samples in turn) all open in the
// first layout set.
std::unique_ptr<QTemporaryDir> makeAppDir(int widgets)
{
    auto dir = std::make_unique<QTemporaryDir>();
    BenchEnvironment::copyTree(QStringLiteral(KESTROX_SOURCE_DIR "/appdir"), dir->path());
    const QString plugin = QStringLiteral(KSMAINPROVIDER_PLUGIN);
    QFile::copy(plugin, dir->path() + QStringLiteral("/providers/KSMainProvider.") + QFileInfo(plugin).suffix());
    if (widgets > 0) {
        static const char *const samples[] = {"clock", "dice", "wlock"};
        QByteArray catalogue = "<Widgets>";
        QByteArray layout = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Layout>";
        for (int i = 0; i < widgets; ++i) {
            const QByteArray id = "w" + QByteArray::number(i);
            const QByteArray sample = samples[i % 3];
            catalogue += "<Widget UniqueId=\"" + id + "\" Widget=\"objects/" + sample + ".xml\" Icon=\"objects/" +
                         sample + ".icon.xml\"/>";
            layout += "<WidgetInfo Name=\"" + id + "W\" X=\"" + QByteArray::number(60 + (i % 4) * 40) + "\" Y=\"" +
                      QByteArray::number((i / 4) * 50) + "\" Z=\"0.1\" H=\"false\" W=\"0\"/>";
        }
        BenchEnvironment::write(dir->path() + QStringLiteral("/widgets.xml"), catalogue + "</Widgets>");
        BenchEnvironment::write(dir->path() + QStringLiteral("/layouts/LayoutP0.xml"),
              layout + "<Background FileName=\"images/backgrounds/BackP.png\"/></Layout>");
    }
    return dir;
}

// One start-up per iteration; the shutdown of the previous one is not timed.
void StartUp(benchmark::State &state)
{
    const int widgets = static_cast<int>(state.range(0));
    const bool firstFrame = state.range(1) != 0;
    std::unique_ptr<QTemporaryDir> dir = makeAppDir(widgets);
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
        if (!app->isInitialized() || !MessageBoxes::records().empty())
            state.SkipWithError("start-up failed or showed a message box");
        delete app;
        container.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["widgets_open"] = open;
}
BENCHMARK(StartUp)
    ->ArgNames({"widgets", "frame"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    BenchEnvironment environment;
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QSettings::setDefaultFormat(QSettings::IniFormat);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
