// A turn of the view from portrait to landscape with 20 widgets open in each orientation,
// with the landscape cache on (the widgets of both orientations stay loaded and the turn
// moves objects) and off (the turn reads the landscape layout file, closes the portrait
// widgets and opens the landscape ones). Timed from the resize the Today item hands the
// engine to the end of the main provider's landscapeChanged.

#include "BenchEnvironment.h"
#include "BenchFailures.h"
#include "AppContainer.h"
#include "Application.h"
#include "KSObject.h"
#include "MessageBoxes.h"
#include "SystemMetrics.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QSize PortraitView(240, 294);
const QSize LandscapeView(320, 214);

// The default application directory with its providers and a catalogue of 30 widgets (the
// clock, dice and drag-lock samples in turn): w0 to w19 open in portrait, w10 to w29 in
// landscape, so that 10 widgets stand in both orientations. Null when it could not be laid
// out.
std::unique_ptr<QTemporaryDir> makeAppDir()
{
    auto dir = std::make_unique<QTemporaryDir>();
    if (!BenchEnvironment::copyAppDir(QStringLiteral(KESTROX_SOURCE_DIR "/appdir"),
                                      QStringLiteral(KESTROX_PROVIDER_PLUGINS).split(QLatin1Char('|')),
                                      QStringLiteral(KESTROX_APP_LIBRARIES).split(QLatin1Char('|')), dir->path()))
        return nullptr;
    BenchEnvironment::write(dir->path() + QStringLiteral("/widgets.xml"), BenchEnvironment::widgetCatalogue(30));
    BenchEnvironment::write(dir->path() + QStringLiteral("/layouts/LayoutP0.xml"),
                            BenchEnvironment::widgetLayout(0, 20, 40, "BackP.png"));
    BenchEnvironment::write(dir->path() + QStringLiteral("/layouts/LayoutL0.xml"),
                            BenchEnvironment::widgetLayout(10, 20, 40, "BackL.png"));
    return dir;
}

void resize(Application *app, bool landscape)
{
    if (landscape)
        SystemMetrics::setScreenSize(320, 240);
    else
        SystemMetrics::setScreenSize(240, 320);
    app->resizeApp(landscape ? LandscapeView : PortraitView);
}

// The first message box shown since the records were last cleared, as a reason to fail.
std::string firstBox()
{
    const std::vector<MessageBoxes::Record> boxes = MessageBoxes::records();
    return boxes.empty() ? std::string() : "a message box was shown: " + boxes.front().title + ": " + boxes.front().text;
}

// One turn to landscape per iteration; the turn back to portrait is not timed.
void Turn(benchmark::State &state)
{
    const bool cache = state.range(0) != 0;
    std::unique_ptr<QTemporaryDir> dir = makeAppDir();
    if (!dir) {
        state.SkipWithError("the application directory could not be laid out");
        return;
    }
    QString path = dir->path();
    RenderEngine::setAppPath(path);
    QSettings().clear();
    QSettings().setValue(QStringLiteral("main/landscapeCache"), cache);
    MessageBoxes::clearRecords();
    SystemMetrics::setScreenSize(240, 320);

    auto container = std::make_unique<AppContainer>(0, 0);
    auto *app = new Application(container.get());
    app->resizeApp(PortraitView);
    std::string failure = !app->isInitialized() ? std::string("the start-up did not complete") : firstBox();
    QString windowPath = QStringLiteral("MAIN.WidgetsContainerMask.WidgetsContainer0");
    int open = 0;
    if (failure.empty()) {
        for (auto _ : state) {
            resize(app, true);

            state.PauseTiming();
            KSObject *window = app->FindObject(windowPath);
            open = window ? window->children.size() : 0;
            if (!app->landscape() || open < 20)
                failure = "the view did not turn";
            resize(app, false);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (failure.empty())
                failure = firstBox();
            // A run that could not measure ends here: the timer stays paused.
            if (!failure.empty())
                break;
            state.ResumeTiming();
        }
    }
    if (!failure.empty())
        state.SkipWithError(failure.c_str());
    state.counters["widgets_open"] = open;
    delete app;
    container.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SystemMetrics::setScreenSize(240, 320);
}
BENCHMARK(Turn)
    ->ArgName("cache")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(BenchTiny::size(30, 1));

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
