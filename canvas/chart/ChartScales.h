#pragma once
#include "ChartLayout.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVector>

// Settings of the tick marks and scale texts of both axes.
struct ChartScaleSettings {
    int scaleNumX = 10;
    int scaleNumY = 5;
    double scaleLength = 5.0;
    int xPrecision = 3;
    int yPrecision = 3;
    bool fixValueScale = true;
    bool griddingTransform = false;
    QStringList xUserTitles;
    QStringList yUserTitles;
    bool xUserTitleEnabled = false;
    bool yUserTitleEnabled = false;
};

// The tick marks, grid lines (two points per line), scale texts and their
// boxes of both axes, rebuilt as a whole from the layout.
class ChartScales {
public:
    // sceneToViewport is the view's transform from chart positions to
    // viewport pixels (zoom and scroll included).
    void rebuild(const ChartLayout& layout, const ChartScaleSettings& settings, const QTransform& sceneToViewport);

    // Offset of tick i of n along a span: evenly spread from 0 to span;
    // a single tick lies at 0.
    static double tickOffset(int i, int n, double span);
    // The number with the given decimals, trailing zeros and a bare
    // decimal point removed.
    static QString formatScaleText(double value, int precision);

    QVector<QPointF> horizontalGridLines;
    QVector<QPointF> verticalGridLines;
    QVector<QPointF> yTicks;
    QVector<QPointF> xTicks;
    QStringList xScaleTexts;
    QStringList yScaleTexts;
    QList<QRectF> xTextRects;
    QList<QRectF> yTextRects;
};
