// A turn of the view from portrait to landscape with 20 widgets open in each orientation,
// with the landscape cache on (the widgets of both orientations stay loaded and the turn
// moves objects) and off (the turn reads the landscape layout file, closes the portrait
// widgets and opens the landscape ones). Timed from the resize the Today item hands the
// engine to the end of the main provider's landscapeChanged.

#include "BenchEnvironment.h"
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

// A layout file of set 0 holding the widgets w<first> to w<first + 19>.
QByteArray layout(int first, const char *background)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Layout>";
    for (int i = 0; i < 20; ++i) {
        const QByteArray id = "w" + QByteArray::number(first + i) + "W";
        xml += "<WidgetInfo Name=\"" + id + "\" X=\"" + QByteArray::number(60 + (i % 4) * 40) + "\" Y=\"" +
               QByteArray::number((i / 4) * 40) + "\" Z=\"0.1\" H=\"false\" W=\"0\"/>";
    }
    return xml + "<Background FileName=\"images/backgrounds/" + background + "\"/></Layout>";
}

// The default application directory with a catalogue of 30 widgets (the clock, dice and
// drag-lock samples in turn): w0 to w19 open in portrait, w10 to w29 in landscape, so
// that 10 widgets stand in both orientations.
std::unique_ptr<QTemporaryDir> makeAppDir()
{
    auto dir = std::make_unique<QTemporaryDir>();
    BenchEnvironment::copyTree(QStringLiteral(KESTROX_SOURCE_DIR "/appdir"), dir->path());
    const QString plugin = QStringLiteral(KSMAINPROVIDER_PLUGIN);
    QFile::copy(plugin, dir->path() + QStringLiteral("/providers/KSMainProvider.") + QFileInfo(plugin).suffix());
    static const char *const samples[] = {"clock", "dice", "wlock"};
    QByteArray catalogue = "<Widgets>";
    for (int i = 0; i < 30; ++i) {
        const QByteArray sample = samples[i % 3];
        catalogue += "<Widget UniqueId=\"w" + QByteArray::number(i) + "\" Widget=\"objects/" + sample +
                     ".xml\" Icon=\"objects/" + sample + ".icon.xml\"/>";
    }
    BenchEnvironment::write(dir->path() + QStringLiteral("/widgets.xml"), catalogue + "</Widgets>");
    BenchEnvironment::write(dir->path() + QStringLiteral("/layouts/LayoutP0.xml"), layout(0, "BackP.png"));
    BenchEnvironment::write(dir->path() + QStringLiteral("/layouts/LayoutL0.xml"), layout(10, "BackL.png"));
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

// One turn to landscape per iteration; the turn back to portrait is not timed.
void Turn(benchmark::State &state)
{
    const bool cache = state.range(0) != 0;
    std::unique_ptr<QTemporaryDir> dir = makeAppDir();
    QString path = dir->path();
    RenderEngine::setAppPath(path);
    QSettings().clear();
    QSettings().setValue(QStringLiteral("main/landscapeCache"), cache);
    MessageBoxes::clearRecords();
    SystemMetrics::setScreenSize(240, 320);

    auto container = std::make_unique<AppContainer>(0, 0);
    auto *app = new Application(container.get());
    app->resizeApp(PortraitView);
    if (!app->isInitialized()) {
        state.SkipWithError("start-up failed");
        delete app;
        return;
    }
    QString windowPath = QStringLiteral("MAIN.WidgetsContainerMask.WidgetsContainer0");
    int open = 0;
    for (auto _ : state) {
        resize(app, true);

        state.PauseTiming();
        KSObject *window = app->FindObject(windowPath);
        open = window ? window->children.size() : 0;
        if (!app->landscape() || open < 20)
            state.SkipWithError("the view did not turn");
        resize(app, false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["widgets_open"] = open;
    if (!MessageBoxes::records().empty())
        state.SkipWithError("a message box was shown");
    delete app;
    container.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SystemMetrics::setScreenSize(240, 320);
}
BENCHMARK(Turn)->ArgName("cache")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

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
