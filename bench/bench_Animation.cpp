// Cost of one animation step with 200 widget objects moved and rotated at once, each by
// its own key-frame transformation (a move across the screen while turning a full turn
// about its centre). One step advances every time line by one frame (40 ms at 25 frames
// per second), as the time lines' own ticks do; each transformation then moves and turns
// its object. The pace is linear so that every step brings every object a new frame (an
// eased pace has steps without one, which cost nothing). The step alone, and the step followed by drawing the
// scene's 240 x 320 view area. Besides Google Benchmark's mean, each run reports the mean and the
// 95th percentile of the single steps it timed.

#include "AnimationScene.h"
#include "BenchEnvironment.h"
#include "BenchFailures.h"
#include "KSObject.h"
#include "LinearTransformation.h"
#include "MessageBoxes.h"
#include "RenderEngine.h"

#include <QApplication>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QTimeLine>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

const int ObjectCount = AnimationScene::ObjectCount;
const int Duration = AnimationScene::Duration;
const int StepMs = 1000 / AnimationScene::Fps;

struct Animation : AnimationScene
{
    QImage frame{240, 320, QImage::Format_ARGB32_Premultiplied}; // what a repaint draws into

    // Every object gets a new transformation, started at time 0.
    std::vector<QTimeLine *> restart()
    {
        std::vector<QTimeLine *> timeLines;
        for (size_t i = 0; i < objects.size(); ++i) {
            LinearTransformation *move = newMove(i);
            objects[i]->playTransformation();
            timeLines.push_back(move->getTimeLine());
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

    Animation a;
    if (!a.load()) {
        fprintf(stderr, "the animated objects did not load\n");
        return 1;
    }
    animation = &a;
    const int result = BenchFailures::runBenchmarks(argc, argv);
    animation = nullptr;
    a.stop();
    return result;
}
