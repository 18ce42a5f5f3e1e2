// Screens of pictures that take more than the image cache's bound, shown in a view for a
// while with a clock whose text changes every second (so that a frame is drawn every
// second over the pictures), beside a script timer of 50 ms:
//
// - "three photos": three 4000 x 3000 photos in one widget (3 x 48 MB of pixels);
// - "forty pictures": forty 2048 x 2048 pictures in one widget (40 x 16 MB).
//
// For each it prints the decodes of the first frame (the widget's load and first paint),
// the decodes a frame after it (each read of a picture's file is one decode: the folder's
// opens are counted through inotify), the frames drawn, the ticks of the 50 ms timer and
// the longest time between two of them (the longest stall of the script timers), the
// process's peak memory during the widget's load (which gets every picture before any is
// drawn) and its peak memory in all. Each screen runs in a process of its own.
//
//   bench_Pictures [--seconds S] [--screen three|forty]   (defaults: 30 s, both screens)
//
// With KESTROX_BENCH_TINY the pictures are small and the run lasts 2 s. Nothing is checked
// but that the widget loaded and the view was painted.

#include "BenchEnvironment.h"
#include "BenchTiny.h"
#include "FileOpens.h"
#include "ProcessMemory.h"
#include "RenderEngine.h"
#include "SlowPictures.h"
#include "ViewPaints.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsView>
#include <QImageWriter>
#include <QProcess>
#include <QScriptEngine>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

struct Screen
{
    QString name;
    int count;   // pictures
    QSize size;  // of each
    int step;    // between the pictures' places, so that every one meets the clock
};

// Runs one screen; false when it did not load or show.
bool run(const Screen &screen, int seconds)
{
    QTemporaryDir appDir;
    const QString folder = appDir.path() + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    const QByteArray photo = SlowPictures::jpeg(SlowPictures::photo(screen.size.width(), screen.size.height()), false);
    QString objects;
    for (int i = 0; i < screen.count; ++i) {
        QFile file(folder + QStringLiteral("/p%1.jpg").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(photo) != photo.size())
            return false;
        objects += QStringLiteral("<Image Id=\"p%1\" X=\"%2\" Y=\"%3\" Image=\"pictures/p%1.jpg\"/>")
                       .arg(i)
                       .arg((i % 8) * screen.step)
                       .arg((i / 8) * screen.step);
    }
    // The clock stands over every picture; the timer of 50 ms notes when it runs.
    const QString widget = QStringLiteral(
        "<Root>%1<Text Id=\"clock\" X=\"200\" Y=\"200\" RectSize=\"120;30\" Text=\"--\" FontFamily=\"Arial\" "
        "Size=\"20px\" Color=\"000000\"/><Script>"
        "var clock = this.clock; benchTicks = [];"
        "setInterval(function() { clock.text = new Date().toTimeString(); }, 1000);"
        "setInterval(function() { benchTicks.push(new Date().getTime()); }, 50);"
        "</Script></Root>")
                               .arg(objects);
    QFile file(appDir.path() + QStringLiteral("/screen.xml"));
    if (!file.open(QIODevice::WriteOnly) || file.write(widget.toUtf8()) <= 0)
        return false;
    file.close();

    QString appPath = appDir.path() + QLatin1Char('/');
    RenderEngine::setAppPath(appPath);
    RenderEngine engine;
    engine.scene.setSceneRect(0, 0, 480, 640);
    QGraphicsView view(&engine.scene);
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(480, 640);
    PaintCounter paints;
    view.viewport()->installEventFilter(&paints);
    FileOpens opens(folder);

    QElapsedTimer firstFrame;
    firstFrame.start();
    if (!engine.Load(QStringLiteral("screen.xml"), QStringLiteral("screen")))
        return false;
    const long loadPeakKiB = peakKiB();
    view.show();
    while (paints.paints == 0 && firstFrame.elapsed() < 120000)
        runFor(10);
    if (paints.paints == 0)
        return false;
    const qint64 firstMs = firstFrame.elapsed();
    const int firstDecodes = opens.all();
    const int paintsBefore = paints.paints;
    engine.getScriptEngine()->evaluate(QStringLiteral("benchTicks = [];"));

    runFor(seconds * 1000);

    const int frames = paints.paints - paintsBefore;
    const int decodes = opens.all() - firstDecodes;
    QScriptEngine *script = engine.getScriptEngine();
    const int ticks = script->evaluate(QStringLiteral("benchTicks.length")).toInt32();
    const int longest = script
                            ->evaluate(QStringLiteral("(function() { var m = 0; for (var i = 1; i < benchTicks.length; ++i)"
                                                      " m = Math.max(m, benchTicks[i] - benchTicks[i - 1]); return m; })()"))
                            .toInt32();
    std::printf("%s: %d pictures of %d x %d; first frame after %lld ms, %d decodes; then %d frames in %d s, "
                "%.2f decodes a frame; 50 ms timer: %d ticks of %d, longest between two %d ms; peak %ld MB during "
                "the load, %ld MB in all\n",
                qPrintable(screen.name), screen.count, screen.size.width(), screen.size.height(), firstMs,
                firstDecodes, frames, seconds, frames > 0 ? double(decodes) / frames : double(decodes), ticks,
                seconds * 20, longest, loadPeakKiB / 1024, peakKiB() / 1024);
    std::fflush(stdout);
    engine.Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    BenchEnvironment environment;
    QApplication application(argc, argv);
    int seconds = BenchTiny::size(30, 2);
    QString only;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--seconds"))
            seconds = qMax(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--screen"))
            only = args.at(i + 1);
    }
    const QList<Screen> screens{
        {QStringLiteral("three"), 3, BenchTiny::size(QSize(4000, 3000), QSize(400, 300)), 100},
        {QStringLiteral("forty"), BenchTiny::size(40, 8), BenchTiny::size(QSize(2048, 2048), QSize(256, 256)), 12},
    };
    if (!only.isEmpty()) {
        for (const Screen &screen : screens) {
            if (screen.name == only)
                return run(screen, seconds) ? 0 : 1;
        }
        std::fprintf(stderr, "no screen %s\n", qPrintable(only));
        return 1;
    }
    // Each screen in a process of its own, so that its peak memory is its own.
    int failed = 0;
    for (const Screen &screen : screens) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--seconds"), QString::number(seconds), QStringLiteral("--screen"), screen.name});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "the %s screen did not load or show\n", qPrintable(screen.name));
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
