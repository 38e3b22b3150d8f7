// Repaint and one panning step of a line chart's curves, against the same
// curve drawn as one QPainterPath by plain Qt. Both draw into the same
// 1280 x 800 picture with antialiasing on, as the chart view paints.
#include "ChartLayout.h"
#include "LineShapeManage.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>

namespace {

const QSize canvasSize(1280, 800);

QVector<QPointF> makeCurve(int n)
{
    QVector<QPointF> values(n);
    for (int i = 0; i < n; ++i)
        values[i] = QPointF(i, std::sin(i * 0.001) * 100.0 + std::sin(i * 0.37) * 20.0);
    return values;
}

ChartLayout makeLayout(const QVector<QPointF>& values)
{
    ChartLayout layout;
    layout.plotRect = ChartLayout::plotRectFor(QRectF(QPointF(0, 0), canvasSize), 110, 80);
    layout.computeExtents(values);
    layout.updateValueScales();
    return layout;
}

QImage makeCanvas()
{
    QImage image(canvasSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// The chart's curve drawing: clip to the plot, paths in viewport pixels.
void paintChart(QImage& image, const ChartLayout& layout, const LineShapeManage& lines)
{
    image.fill(QColor(153, 153, 153));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(layout.plotRect.toRect());
    lines.paintCurves(&painter);
}

void paintPlain(QImage& image, const ChartLayout& layout, const QPainterPath& path)
{
    image.fill(QColor(153, 153, 153));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(layout.plotRect.toRect());
    painter.drawPath(path);
}

QPainterPath plainPath(const QVector<QPointF>& values, const ChartLayout& layout, const QTransform& toViewport)
{
    QPainterPath path;
    path.moveTo(toViewport.map(layout.mapToValue(values.first())).toPoint());
    for (int i = 1; i < values.size(); ++i)
        path.lineTo(toViewport.map(layout.mapToValue(values[i])).toPoint());
    return path;
}

void BM_ChartRepaint(benchmark::State& state)
{
    const QVector<QPointF> values = makeCurve(static_cast<int>(state.range(0)));
    const ChartLayout layout = makeLayout(values);
    LineShapeManage lines;
    lines.addLine(values);
    lines.updateCurvePaths(layout, QTransform(), true, false);
    QImage image = makeCanvas();
    for (auto _ : state) {
        paintChart(image, layout, lines);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PlainRepaint(benchmark::State& state)
{
    const QVector<QPointF> values = makeCurve(static_cast<int>(state.range(0)));
    const ChartLayout layout = makeLayout(values);
    const QPainterPath path = plainPath(values, layout, QTransform());
    QImage image = makeCanvas();
    for (auto _ : state) {
        paintPlain(image, layout, path);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The view transform of step i of a gesture. Panning scrolls by whole
// pixels, so the chart moves each curve's kept reduction; zooming changes
// the scale, so every curve is reduced again.
QTransform panStep(int i)
{
    return QTransform::fromTranslate(-(i % 64), 0);
}

QTransform zoomStep(int i)
{
    const double s = i % 2 ? 1.25 : 1.0;
    return QTransform(s, 0, 0, s, -100 * (s - 1), 0);
}

// One step: every curve path is brought up to date and the chart repainted.
template <QTransform (*Step)(int)>
void BM_ChartStep(benchmark::State& state)
{
    const QVector<QPointF> values = makeCurve(static_cast<int>(state.range(0)));
    const ChartLayout layout = makeLayout(values);
    LineShapeManage lines;
    lines.addLine(values);
    QImage image = makeCanvas();
    int step = 0;
    for (auto _ : state) {
        lines.updateCurvePaths(layout, Step(++step), true, false);
        paintChart(image, layout, lines);
        benchmark::DoNotOptimize(image.constBits());
    }
}

template <QTransform (*Step)(int)>
void BM_PlainStep(benchmark::State& state)
{
    const QVector<QPointF> values = makeCurve(static_cast<int>(state.range(0)));
    const ChartLayout layout = makeLayout(values);
    QImage image = makeCanvas();
    int step = 0;
    for (auto _ : state) {
        const QPainterPath path = plainPath(values, layout, Step(++step));
        paintPlain(image, layout, path);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Each chart case is followed at once by its plain Qt peer on the same size.
void registerPairs()
{
    for (int n : {10000, 100000, 1000000}) {
        benchmark::RegisterBenchmark("ChartRepaint", BM_ChartRepaint)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("PlainPathRepaint", BM_PlainRepaint)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("ChartPanStep", BM_ChartStep<panStep>)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("PlainPathPanStep", BM_PlainStep<panStep>)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("ChartZoomStep", BM_ChartStep<zoomStep>)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("PlainPathZoomStep", BM_PlainStep<zoomStep>)->Arg(n)->Unit(benchmark::kMillisecond);
    }
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("load_average", loadAverage());
    benchmark::AddCustomContext("threads", "painting runs on one thread in both; the chart reduces curves of more than 65536 points on oneTBB workers: pin with taskset for one thread");
    registerPairs();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::AddCustomContext("load_average_after", loadAverage());
    benchmark::Shutdown();
    return 0;
}
