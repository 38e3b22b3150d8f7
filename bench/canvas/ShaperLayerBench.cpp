// A shaper layer of 1 000 to 100 000 shapes of mixed kinds (points, lines,
// arrows, axis-aligned, rotated and matrix rectangles, circles, ellipses,
// triangles and small images) scattered over a 4096 x 3072 image:
// displaying them from records, a full repaint of a 1920 x 1080 view that
// shows the whole image (the image window's own view paint, see
// BM_RepaintFullView), a rubber band over the left half, and reading every
// id and record back. All of it is GUI-thread work, so each runs on one
// thread pinned to the processor the run started on. Other work on the
// machine moves the figures, so the load average is printed before and after.
#include "PeerComparison.h"
#include "../../tests/canvas/CoreTestScene.h"
#include "ImageCtrlScene.h"
#include "ImageCtrlView.h"
#include "KivImage.h"
#include "ODShape.h"
#include "PictureCanvas.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {

constexpr double kWidth = 4096.0;
constexpr double kHeight = 3072.0;
constexpr int kKinds = 10;

// Records of every kind in turn, 1 to 24 units across, so that at the
// view's fitted zoom of about 0.35 the smallest are below a pixel.
QList<ImageWndShape> makeRecords(int count)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> x(0, kWidth - 30);
    std::uniform_real_distribution<double> y(0, kHeight - 30);
    std::uniform_real_distribution<double> size(1, 24);
    std::uniform_real_distribution<double> angle(0, 360);
    KivImage tile(4, 4, KIV_IMAGE_8U, 1);
    tile.Mat().setTo(90);
    QList<ImageWndShape> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        const KivPoint p(x(rng), y(rng));
        const double s = size(rng);
        ImageWndShape r;
        switch (i % kKinds) {
        case 0: r.fromPoint(p); break;
        case 1: r.fromLine(p, KivPoint(p.x + s, p.y + s / 2)); break;
        case 2: r.fromArrow(p, KivPoint(p.x + s, p.y)); break;
        case 3: r.fromRect1(p, KivPoint(p.x + s, p.y + s / 2)); break;
        case 4: r.fromRect2(p, s, s / 2, angle(rng)); break;
        case 5: r.fromCircle(p, s / 2); break;
        case 6: r.fromEllipse(p, s / 2, s / 4, angle(rng)); break;
        case 7: {
            KivPointArray triangle;
            triangle.Append(p);
            triangle.Append(KivPoint(p.x + s, p.y));
            triangle.Append(KivPoint(p.x + s / 2, p.y + s));
            r.fromPolygon(triangle);
            break;
        }
        case 8: {
            KivPointArray centres;
            centres.Append(p);
            centres.Append(KivPoint(p.x + s, p.y));
            r.fromRect2Matrix(centres, s / 2, s / 3, angle(rng), -1);
            break;
        }
        default: r.fromImage(p, tile); break;
        }
        records.append(r);
    }
    return records;
}

std::unique_ptr<CoreTestScene> makeScene()
{
    auto scene = std::make_unique<CoreTestScene>(true, true);
    scene->setSceneRect(0, 0, kWidth, kHeight);
    scene->shaper->setBoxSelectEnabled(true);
    return scene;
}

struct Shown {
    std::unique_ptr<CoreTestScene> scene;
    int shapes = 0;
};

// One displayed layer per count, kept for the benchmarks that read it.
Shown& shownLayer(int count)
{
    static std::map<int, Shown> made;
    auto it = made.find(count);
    if (it != made.end())
        return it->second;
    Shown& s = made[count];
    s.scene = makeScene();
    s.shapes = s.scene->shaper->displayShapes(makeRecords(count)).size();
    return s;
}

// Delivers the events the gestures posted, so they do not pile up.
void drainEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void BM_DisplayFromRecords(benchmark::State& state)
{
    peerbench::ThreadScope pin(peerbench::Threads::One);
    const QList<ImageWndShape> records = makeRecords(int(state.range(0)));
    int shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CoreTestScene> scene = makeScene();
        state.ResumeTiming();
        shown = scene->shaper->displayShapes(records).size();
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["shapes"] = shown;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Displays the records and removes every shape again before any event is
// delivered, as a client that replaces its shapes in one go does: the
// scene's index and polish lists still hold every new item then.
void BM_RemoveBeforeEvents(benchmark::State& state)
{
    peerbench::ThreadScope pin(peerbench::Threads::One);
    const QList<ImageWndShape> records = makeRecords(int(state.range(0)));
    int removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CoreTestScene> scene = makeScene();
        const QList<long> ids = scene->shaper->displayShapes(records);
        state.ResumeTiming();
        scene->shaper->removeShapes(ids);
        state.PauseTiming();
        removed = ids.size() - scene->shaper->shapeIds().size();
        scene.reset();
        drainEvents();
        state.ResumeTiming();
    }
    state.counters["shapes"] = removed;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Ends a layer holding the displayed shapes, as closing the image window
// does: shown in a 1920 x 1080 view that fits the whole image and painted
// once, the events of the display delivered; every shape and its items
// leave the scene.
void BM_EndLayer(benchmark::State& state)
{
    peerbench::ThreadScope pin(peerbench::Threads::One);
    const QList<ImageWndShape> records = makeRecords(int(state.range(0)));
    int ended = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CoreTestScene> scene = makeScene();
        ended = scene->shaper->displayShapes(records).size();
        scene->view->resize(1920, 1080);
        scene->view->fitInView(scene->sceneRect());
        scene->view->show();
        drainEvents();
        QImage picture(scene->view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        scene->view->viewport()->render(&picture);
        drainEvents();
        state.ResumeTiming();
        scene->shaper.reset();
        state.PauseTiming();
        scene.reset();
        drainEvents();
        state.ResumeTiming();
    }
    state.counters["shapes"] = ended;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The image window sized so that its view shows 1920 x 1080 pixels, the
// whole image fitted into it, and the same shapes displayed through the
// window's shaper layer.
struct ShownWindow {
    PictureCanvas canvas;
    int shapes = 0;
};

// Emptied before the application goes, as widgets must be.
std::map<int, std::unique_ptr<ShownWindow>>& shownWindows()
{
    static std::map<int, std::unique_ptr<ShownWindow>> made;
    return made;
}

std::unique_ptr<ShownWindow> makeWindow(int count)
{
    auto w = std::make_unique<ShownWindow>();
    PictureCanvas& canvas = w->canvas;
    canvas.create();
    canvas.resize(1920, 1080);
    canvas.show();
    drainEvents();
    const QSize around = canvas.size() - canvas.view()->viewport()->size();
    canvas.resize(QSize(1920, 1080) + around);
    drainEvents();
    KivImage image(int(kWidth), int(kHeight), KIV_IMAGE_8U, 1);
    image.Mat().setTo(60);
    canvas.setBackground(&image);
    drainEvents();
    canvas.OnZoomFitPushButtonClicked();
    w->shapes = canvas.scene()->getShaperLayer()->displayShapes(makeRecords(count)).size();
    drainEvents();
    return w;
}

ShownWindow& shownWindow(int count)
{
    std::unique_ptr<ShownWindow>& w = shownWindows()[count];
    if (!w)
        w = makeWindow(count);
    return *w;
}

// What the user's view does on a full repaint: the view's own paint event
// over its whole viewport, with the view's own painter settings, rendered
// into a picture of the viewport's size: the image fitted into the view,
// then every shape item (at most about eight pixels across at that zoom,
// those below a pixel drawn as a point).
void BM_RepaintFullView(benchmark::State& state)
{
    peerbench::ThreadScope pin(peerbench::Threads::One);
    ShownWindow& w = shownWindow(int(state.range(0)));
    QWidget* viewport = w.canvas.view()->viewport();
    QImage picture(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    // The first paint builds the scene's item index.
    viewport->render(&picture);
    for (auto _ : state) {
        viewport->render(&picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["shapes"] = w.shapes;
    state.counters["width"] = picture.width();
    state.counters["height"] = picture.height();
    state.counters["zoom"] = w.canvas.view()->transform().m11();
}

void BM_RubberBandLeftHalf(benchmark::State& state)
{
    peerbench::ThreadScope pin(peerbench::Threads::One);
    Shown& s = shownLayer(int(state.range(0)));
    CoreTestScene& scene = *s.scene;
    ToolRegistry* tools = ToolRegistry::instance();
    scene.setDrawMode(0);
    const auto send = [&](QEvent::Type type, QPointF p) {
        QGraphicsSceneMouseEvent event(type);
        event.setScenePos(p);
        event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
        if (type == QEvent::GraphicsSceneMousePress)
            tools->mousePressEvent(&scene, &event);
        else if (type == QEvent::GraphicsSceneMouseMove)
            tools->mouseMoveEvent(&scene, &event);
        else
            tools->mouseReleaseEvent(&scene, &event);
    };
    int selected = 0;
    for (auto _ : state) {
        // From outside the image, where no shape lies, over its left half.
        send(QEvent::GraphicsSceneMousePress, {-20, -20});
        send(QEvent::GraphicsSceneMouseMove, {1000, 1500});
        send(QEvent::GraphicsSceneMouseMove, {kWidth / 2, kHeight + 20});
        send(QEvent::GraphicsSceneMouseRelease, {kWidth / 2, kHeight + 20});
        state.PauseTiming();
        selected = scene.shaper->selection().size();
        // A click outside the image ends the multi-selection.
        send(QEvent::GraphicsSceneMousePress, {-20, -20});
        send(QEvent::GraphicsSceneMouseRelease, {-20, -20});
        drainEvents();
        state.ResumeTiming();
    }
    state.counters["shapes"] = s.shapes;
    state.counters["selected"] = selected;
    tools->releaseShape(nullptr);
}

void BM_ReadBackEveryRecord(benchmark::State& state)
{
    peerbench::ThreadScope pin(peerbench::Threads::One);
    Shown& s = shownLayer(int(state.range(0)));
    int read = 0;
    for (auto _ : state) {
        read = 0;
        const QList<long> ids = s.scene->shaper->shapeIds();
        ImageWndShape record;
        for (long id : ids)
            read += s.scene->shaper->getShape(id, &record) == 0 ? 1 : 0;
        benchmark::DoNotOptimize(read);
    }
    state.counters["shapes"] = s.shapes;
    state.counters["read"] = read;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Closes the image window holding the displayed shapes, painted once:
// the window's scene sets its rect from the image, unlike the test scene
// of BM_EndLayer, so this also covers the scene's item index as the
// window keeps it.
void BM_CloseWindow(benchmark::State& state)
{
    peerbench::ThreadScope pin(peerbench::Threads::One);
    int closed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ShownWindow> w = makeWindow(int(state.range(0)));
        closed = w->shapes;
        QWidget* viewport = w->canvas.view()->viewport();
        QImage picture(viewport->size(), QImage::Format_ARGB32_Premultiplied);
        viewport->render(&picture);
        drainEvents();
        state.ResumeTiming();
        w->canvas.close();
        w.reset();
        state.PauseTiming();
        drainEvents();
        state.ResumeTiming();
    }
    state.counters["shapes"] = closed;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void perCount(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_DisplayFromRecords)->Apply(perCount);
BENCHMARK(BM_RepaintFullView)->Apply(perCount);
BENCHMARK(BM_RubberBandLeftHalf)->Apply(perCount);
BENCHMARK(BM_ReadBackEveryRecord)->Apply(perCount);
BENCHMARK(BM_RemoveBeforeEvents)->Apply(perCount);
BENCHMARK(BM_EndLayer)->Apply(perCount);
BENCHMARK(BM_CloseWindow)->Apply(perCount);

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
    shownWindows().clear();
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
