/*
 * Shows a fresh chart for each test, feeds it synthetic wheel and mouse events at viewport pixels
 * and turns what it draws into an image. Events go to the viewport widget while a grab covers the
 * whole label, frame included, so a viewport position must pass through onGrab before it indexes a
 * grabbed image.
 */
#pragma once

#include "LineChartLabel.h"
#include "LineChartView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

// A shown line chart of 702 x 502 (a 700 x 500 viewport) with gestures in
// viewport pixels and grabs of what it draws.
class ChartLabelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        label.resize(702, 502);
        label.show();
        QApplication::processEvents();
        view = label.findChild<LineChartView*>();
        // A fatal failure here makes GoogleTest skip the test body, so tests may use view without
        // a null check.
        ASSERT_NE(view, nullptr);
    }

    QImage grab() { return label.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Grab coordinates of a viewport pixel.
    QPoint onGrab(const QPointF& viewportPos) const
    {
        return view->viewport()->mapTo(&label, viewportPos.toPoint());
    }

    void wheel(const QPointF& pos, int delta)
    {
        QWheelEvent event(pos, view->viewport()->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    }

    void mouse(QEvent::Type type, const QPointF& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, pos, view->viewport()->mapToGlobal(pos.toPoint()), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }

    LineChartLabel label;
    LineChartView* view = nullptr;
};
