// One drag step of the snapper: snap() of a five-point widget among 200 open widgets
// (1,000 snap points) on a VGA screen, the dragged widget moving a pixel per call as a
// finger drag does. Reports the mean and the 95th percentile of a single call.

#include "BenchFailures.h"
#include "SnapEntry.h"
#include "Snapper.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int WidgetCount = 200;
constexpr int Calls = 200000;
constexpr int ScreenWidth = 480;
constexpr int ScreenHeight = 640;

// A widget as the snapper sees it: its own points and its entry.
struct Item
{
    SnapPoint points[MaxSnapPoints];
    SnapEntry entry;
};

SnapPoint point(int x, int y, int rowKey, int columnKey)
{
    SnapPoint p;
    p.position = QPoint(x, y);
    p.rowKey = rowKey;
    p.columnKey = columnKey;
    return p;
}

// Four corners keyed like a widget without snap points of its own, and its middle.
void fill(Item &item, int w, int h, QPoint pos)
{
    item.points[0] = point(w, h, 2, 1);
    item.points[1] = point(w, 0, 1, 1);
    item.points[2] = point(0, h, 2, 2);
    item.points[3] = point(0, 0, 1, 2);
    item.points[4] = point(w / 2, h / 2, 0, 0);
    item.entry.points = item.points;
    item.entry.count = 5;
    item.entry.position = pos;
}

void SnapDragStep(benchmark::State &state)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> width(40, 120);
    std::uniform_int_distribution<int> height(30, 100);
    std::uniform_int_distribution<int> x(0, ScreenWidth - 40);
    std::uniform_int_distribution<int> y(0, ScreenHeight - 30);

    Snapper snapper;
    snapper.reserve(2 * (WidgetCount + 1));
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < WidgetCount; ++i) {
        items.push_back(std::make_unique<Item>());
        fill(*items.back(), width(random), height(random), QPoint(x(random), y(random)));
        snapper.add(&items.back()->entry);
    }
    Item dragged;
    fill(dragged, 80, 60, QPoint(0, 0));
    snapper.add(&dragged.entry);

    std::vector<double> micros;
    micros.reserve(Calls);
    QPoint pos(0, 0);
    int dx = 1;
    long snaps = 0;
    for (auto _ : state) {
        // Back and forth across the screen a pixel at a time, a few rows lower each pass.
        pos.rx() += dx;
        if (pos.x() < 0 || pos.x() > ScreenWidth - 80) {
            dx = -dx;
            pos.rx() += 2 * dx;
            pos.setY((pos.y() + 7) % (ScreenHeight - 60));
        }
        dragged.entry.position = pos;
        QPoint out;
        const auto start = std::chrono::steady_clock::now();
        const bool snapped = snapper.snap(&dragged.entry, out);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out);
        snaps += snapped ? 1 : 0;
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }

    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros)
        sum += m;
    const auto at = [&micros](double q) { return micros[static_cast<size_t>(q * double(micros.size() - 1))]; };
    state.counters["mean_us"] = sum / double(micros.size());
    state.counters["p50_us"] = at(0.50);
    state.counters["p95_us"] = at(0.95);
    state.counters["p99_us"] = at(0.99);
    state.counters["snapped_pct"] = 100.0 * double(snaps) / double(micros.size());
}

} // namespace

BENCHMARK(SnapDragStep)->Iterations(BenchTiny::size(Calls, 100))->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return BenchFailures::runBenchmarks(argc, argv);
}
