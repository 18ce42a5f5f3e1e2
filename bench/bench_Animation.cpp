// Cost of one animation step with 200 widget objects moved and rotated at once, each by
// its own key-frame transformation (a move across the screen while turning a full turn
// about its centre). One step advances every time line by one frame (40 ms at 25 frames
// per second), as the time lines' own ticks do; each transformation then moves and turns
// its object. The pace is linear so that every step brings every object a new frame (an
// eased pace has steps without one, which cost nothing). The step alone, and the step followed by drawing the
// scene's 240 x 320 view area. Besides Google Benchmark's mean, each run reports the mean and the
// 95th percentile of the single steps it timed.

#include "BenchEnvironment.h"
#include "KSObject.h"
#include "LinearTransformation.h"
#include "MessageBoxes.h"
#include "RenderEngine.h"
#include "TransformationParam.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimeLine>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

const int ObjectCount = 200;
const int Duration = 10000; // ms of one move
const int Fps = 25;
const int StepMs = 1000 / Fps;

struct Animation
{
    QTemporaryDir appDir;
    std::unique_ptr<RenderEngine> engine;
    std::unique_ptr<QGraphicsView> view;
    std::vector<KSObject *> objects;
    QImage frame{240, 320, QImage::Format_ARGB32_Premultiplied}; // what a repaint draws into

    bool start()
    {
        QString path = appDir.path() + QLatin1Char('/');
        RenderEngine::setAppPath(path);
        engine = std::make_unique<RenderEngine>();
        engine->scene.setSceneRect(0, 0, 240, 320);
        view = std::make_unique<QGraphicsView>(&engine->scene);
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(240, 320);

        // 200 small squares on a grid of 10 columns.
        QString xml = QStringLiteral("<Root>");
        for (int i = 0; i < ObjectCount; ++i)
            xml += QStringLiteral("<Shape Id=\"s%1\" X=\"%2\" Y=\"%3\" Type=\"Rectangle\" Values=\"0;0;16;16\" "
                                  "FillColor=\"%4\" LineColor=\"333333\"/>")
                       .arg(i)
                       .arg((i % 10) * 24)
                       .arg((i / 10) * 16)
                       .arg(QStringLiteral("%1").arg(0x204060 + i * 0x000301, 6, 16, QLatin1Char('0')));
        xml += QStringLiteral("</Root>");
        QFile file(appDir.path() + QStringLiteral("/animation.xml"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(xml.toUtf8());
        file.close();
        KSObject *root = engine->Load(QStringLiteral("animation.xml"), QStringLiteral("animation"));
        if (!root)
            return false;
        objects.assign(root->children.begin(), root->children.end());
        return objects.size() == ObjectCount;
    }

    // Every object gets a new transformation, started at time 0.
    std::vector<QTimeLine *> restart()
    {
        std::vector<QTimeLine *> timeLines;
        for (size_t i = 0; i < objects.size(); ++i) {
            KSObject *o = objects[i];
            o->setPos(static_cast<int>(i % 10) * 24, static_cast<int>(i / 10) * 16);
            o->rotate(0, 8, 8);
            TransformationParam p;
            p.translate = true;
            p.x = 216 - o->x();
            p.y = 304 - o->y();
            p.rotate = true;
            p.angle = 360;
            p.axisX = 8;
            p.axisY = 8;
            o->createTransformation(&p, Duration, Fps, QStringLiteral("LinearCurve"), true);
            o->playTransformation();
            timeLines.push_back(qobject_cast<LinearTransformation *>(o->transform())->getTimeLine());
        }
        // The replaced transformations go now rather than inside a timed step.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return timeLines;
    }

    // Draws the whole view's area of the scene, as a repaint of the view would.
    void paint()
    {
        frame.fill(Qt::white);
        QPainter painter(&frame);
        engine->scene.render(&painter, QRectF(0, 0, 240, 320), QRectF(0, 0, 240, 320));
    }

    void stop()
    {
        engine->Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.reset();
        engine.reset();
    }
};

Animation *animation = nullptr;

void runSteps(benchmark::State &state, bool paint)
{
    std::vector<QTimeLine *> timeLines = animation->restart();
    std::vector<double> samples;
    // Steps land in the middle of frames, so each one brings the next frame.
    int time = StepMs / 2;
    for (auto _ : state) {
        time += StepMs;
        if (time >= Duration) {
            // Untimed: a new move for every object before the time lines would end.
            timeLines = animation->restart();
            time = StepMs + StepMs / 2;
        }
        const auto begin = std::chrono::steady_clock::now();
        for (QTimeLine *timeLine : timeLines)
            timeLine->setCurrentTime(time);
        if (paint)
            animation->paint();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
        state.SetIterationTime(elapsed.count());
        samples.push_back(elapsed.count() * 1e6);
    }
    if (samples.empty())
        return;
    // Every timed step must have moved the objects.
    if (animation->objects.front()->x() == 0 && animation->objects.front()->angle() == 0)
        state.SkipWithError("the objects did not move");
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples)
        sum += s;
    state.counters["mean_us"] = sum / samples.size();
    state.counters["p95_us"] = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    state.counters["objects"] = ObjectCount;
}

void KeyFrameStep(benchmark::State &state)
{
    runSteps(state, false);
}
BENCHMARK(KeyFrameStep)->UseManualTime()->Unit(benchmark::kMicrosecond);

void KeyFrameStepAndPaint(benchmark::State &state)
{
    runSteps(state, true);
}
BENCHMARK(KeyFrameStepAndPaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    BenchEnvironment environment;
    QApplication application(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Animation a;
    if (!a.start()) {
        fprintf(stderr, "the animated objects did not load\n");
        return 1;
    }
    animation = &a;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    animation = nullptr;
    a.stop();
    return 0;
}
