// 200 widget objects, each on its own key-frame transformation (a move across the screen
// while turning a full turn about its centre, 10 s at 25 frames per second, linear pace, as
// bench_Animation builds them), in a shown view, driven by their real timers. It counts
// how often the view repaints (paint events of its viewport) and the CPU time the process
// spends, per second of wall time, over a few runs, and prints the medians.
//
// bench_Animation steps every time line by hand in one batch, so it shows the cost of a
// frame but not how the frames fall in time; here the time lines run as they do on the
// Today screen. Two ways of starting the moves are measured: all in one pass (as a widget
// that starts them from one handler) and spread over one frame's 40 ms (as moves started
// by separate events: taps, timers, other moves ending).
//
// The program fails only when the scene is wrong: an object that did not move, a move that
// ended early or a view that was never painted. Times and rates are printed, not checked.
//
//   bench_AnimationLive [--runs N] [--seconds S]     (defaults: 5 runs of 3 s each)

#include "AnimationScene.h"
#include "BenchEnvironment.h"
#include "ViewPaints.h"
#include "KSObject.h"
#include "LinearTransformation.h"
#include "RenderEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsView>
#include <QTimeLine>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

const int ObjectCount = AnimationScene::ObjectCount;
const int Duration = AnimationScene::Duration;
const int Fps = AnimationScene::Fps;
const int WarmUpMs = 300;   // after the start, before counting
const int SpreadMs = 40;    // the staggered starts lie within one frame

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Figures
{
    double repaintsPerSecond = 0;
    double cpuMsPerSecond = 0;
    double stepsPerObjectPerSecond = 0; // frames each object was moved to, per second
};

struct Scene : AnimationScene
{
    PaintCounter counter;
    int steps = 0;      // frame changes seen on all time lines
    int ended = 0;      // moves that finished

    bool start()
    {
        if (!load())
            return false;

        view->show();
        QElapsedTimer waited;
        waited.start();
        while (!(view->windowHandle() && view->windowHandle()->isExposed()) && waited.elapsed() < 10000)
            runFor(10);
        view->viewport()->installEventFilter(&counter);
        return view->windowHandle() && view->windowHandle()->isExposed();
    }

    // Object i back at its grid place, then on a new move started now.
    void startMove(size_t i)
    {
        LinearTransformation *t = newMove(i);
        QObject::connect(t->getTimeLine(), &QTimeLine::frameChanged, view.get(), [this] { ++steps; });
        QObject::connect(t->getTimeLine(), &QTimeLine::finished, view.get(), [this] { ++ended; });
        objects[i]->playTransformation();
    }

    // Starts every move, all at once or spread over one frame, and lets them run.
    Figures measure(int seconds, bool spread)
    {
        ended = 0;
        if (spread) {
            // Ten groups of 20 objects, one group every 4 ms.
            const int groups = 10;
            for (int g = 0; g < groups; ++g)
                QTimer::singleShot(g * SpreadMs / groups, view.get(), [this, g] {
                    for (size_t i = g; i < objects.size(); i += groups)
                        startMove(i);
                });
        } else {
            for (size_t i = 0; i < objects.size(); ++i)
                startMove(i);
        }
        runFor(WarmUpMs);

        const int paintsBefore = counter.paints;
        const int stepsBefore = steps;
        const double cpuBefore = processCpuMs();
        QElapsedTimer wall;
        wall.start();
        runFor(seconds * 1000);
        const double elapsedS = wall.nsecsElapsed() / 1e9;
        Figures f;
        f.repaintsPerSecond = (counter.paints - paintsBefore) / elapsedS;
        f.cpuMsPerSecond = (processCpuMs() - cpuBefore) / elapsedS;
        f.stepsPerObjectPerSecond = (steps - stepsBefore) / elapsedS / ObjectCount;
        return f;
    }

    // Every object left its start and no move ended before its time.
    bool sceneIsRight(QString *why) const
    {
        if (ended != 0) {
            *why = QStringLiteral("%1 moves ended early").arg(ended);
            return false;
        }
        for (size_t i = 0; i < objects.size(); ++i) {
            KSObject *o = objects[i];
            // Each move goes to the mirrored grid place, so every object leaves its own.
            if ((o->x() == static_cast<int>(i % 10) * 24 && o->y() == static_cast<int>(i / 10) * 16)
                || o->angle() <= 0) {
                *why = QStringLiteral("object %1 did not move").arg(i);
                return false;
            }
        }
        if (counter.paints == 0) {
            *why = QStringLiteral("the view was never painted");
            return false;
        }
        return true;
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    BenchEnvironment environment;
    QApplication application(argc, argv);

    int runs = 5;
    int seconds = 3;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs"))
            runs = qMax(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--seconds"))
            seconds = qBound(1, args.at(i + 1).toInt(), (Duration - WarmUpMs - SpreadMs) / 1000);
    }

    Scene scene;
    if (!scene.start()) {
        std::fprintf(stderr, "the animated objects did not load or the view was not shown\n");
        return 1;
    }
    std::printf("bench_AnimationLive: %d objects, key-frame moves at %d fps, platform %s, %d runs of %d s\n",
                ObjectCount, Fps, qPrintable(QGuiApplication::platformName()), runs, seconds);
    std::printf("%-10s %14s %14s %22s\n", "starts", "repaints/s", "CPU ms/s", "steps/object/s");
    int failed = 0;
    for (const bool spread : {false, true}) {
        std::vector<double> repaints;
        std::vector<double> cpu;
        std::vector<double> steps;
        for (int r = 0; r < runs; ++r) {
            const Figures f = scene.measure(seconds, spread);
            QString why;
            if (!scene.sceneIsRight(&why)) {
                std::fprintf(stderr, "run %d (%s): %s\n", r, spread ? "spread" : "together", qPrintable(why));
                ++failed;
            }
            repaints.push_back(f.repaintsPerSecond);
            cpu.push_back(f.cpuMsPerSecond);
            steps.push_back(f.stepsPerObjectPerSecond);
            std::printf("  run %d    %14.1f %14.1f %22.1f\n", r, f.repaintsPerSecond, f.cpuMsPerSecond,
                        f.stepsPerObjectPerSecond);
        }
        std::printf("%-10s %14.1f %14.1f %22.1f   (medians)\n", spread ? "spread" : "together", median(repaints),
                    median(cpu), median(steps));
        std::fflush(stdout);
    }
    scene.stop();
    return failed ? 1 : 0;
}
