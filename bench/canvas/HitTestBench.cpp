// Press hit test of the selection tool (the layer's selectableShapesAt) in a
// layer of 10 000 and 100 000 lines, against the same query answered by
// asking every shape in turn. The GUI thread alone answers a press, so both
// sides run on one thread, pinned to the processor the run started on.
#include "PeerComparison.h"
#include "../../tests/canvas/CoreTestScene.h"
#include "ODLine.h"
#include "ODShape.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {

constexpr double kSceneSide = 20000.0;

struct Layered {
    std::unique_ptr<CoreTestScene> scene;
    std::vector<QPointF> presses;
};

// Lines of 10 to 60 units scattered over the scene; half of the presses
// land on a line, half on whatever lies there.
Layered& layerOf(int count)
{
    static std::map<int, Layered> made;
    auto it = made.find(count);
    if (it != made.end())
        return it->second;
    Layered& l = made[count];
    l.scene = std::make_unique<CoreTestScene>();
    l.scene->setSceneRect(0, 0, kSceneSide, kSceneSide);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(0, kSceneSide);
    std::uniform_real_distribution<double> len(10, 60);
    for (int i = 0; i < count; ++i) {
        auto* line = new ODLine(l.scene.get());
        const double x = pos(rng);
        const double y = pos(rng);
        line->setLine(x, y, x + len(rng), y + len(rng) / 3);
        line->updateItem();
        l.scene->layer->addShape(line);
        if (i % 97 == 0)
            l.presses.push_back(QPointF(x + 2, y));
    }
    for (int i = 0; i < 64; ++i)
        l.presses.push_back(QPointF(pos(rng), pos(rng)));
    // The first query builds the scene's index.
    l.scene->layer->selectableShapesAt(l.presses.front());
    return l;
}

// The literal reading: every shape of the layer is asked.
int scanEveryShape(ODShapeLayer& layer, const QPointF& point)
{
    int hits = 0;
    for (ODShape* shape : layer.shapes()) {
        if (!shape->isVisible() || !shape->isSelectable())
            continue;
        if (shape->hitTest(point, true) > 0 || shape->hitTest(point, false) > 0)
            ++hits;
    }
    return hits;
}

void BM_PressHitTest_Index(benchmark::State& state)
{
    peerbench::ThreadScope pin(peerbench::Threads::One);
    Layered& l = layerOf(int(state.range(0)));
    size_t i = 0;
    qint64 found = 0;
    for (auto _ : state) {
        const ShapeHitMap hits = l.scene->layer->selectableShapesAt(l.presses[i++ % l.presses.size()]);
        found += hits.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits_per_press"] = double(found) / double(state.iterations());
}

void BM_PressHitTest_ScanEveryShape(benchmark::State& state)
{
    peerbench::ThreadScope pin(peerbench::Threads::One);
    Layered& l = layerOf(int(state.range(0)));
    size_t i = 0;
    qint64 found = 0;
    for (auto _ : state) {
        found += scanEveryShape(*l.scene->layer, l.presses[i++ % l.presses.size()]);
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits_per_press"] = double(found) / double(state.iterations());
}

// Index and scan alternate by size within one run.
BENCHMARK(BM_PressHitTest_Index)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PressHitTest_ScanEveryShape)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PressHitTest_Index)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PressHitTest_ScanEveryShape)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n",
                    load[0], load[1], load[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
