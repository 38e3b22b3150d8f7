/*
 * Drives a real PictureCanvas from test code that has no running event loop. Queued events wait
 * until one of the pump functions runs, while mouse gestures are sent straight to the view's
 * viewport and have been handled on return. Window joins both with a canvas it creates and
 * destroys, and the small builders return images and shapes by value.
 */
#pragma once

#include "ImageCtrlView.h"
#include "ImageWndShape.h"
#include "KivImage.h"
#include "PictureCanvas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPoint>

// Helpers of the image window tests: event pumping, images, shapes and a
// shown window with mouse gestures in scene coordinates.
namespace widgettest {

inline void pump(int ms = 0)
{
    QElapsedTimer timer;
    timer.start();
    // The pass comes before the time check, so the default of 0 ms still delivers what is pending.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < ms);
}

template <typename Predicate>
inline bool pumpUntil(Predicate done, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more, so a condition met in the last pass counts although the time is up.
    return done();
}

inline KivImage grey8(int width, int height, unsigned char value)
{
    KivImage image(width, height, KIV_IMAGE_8U, 1);
    image.Mat().setTo(value);
    return image;
}

// A window of 800 x 600 laid out, shown offscreen, with tool bar and
// status line at their places.
struct Window {
    Window()
    {
        canvas.create();
        canvas.resize(800, 600);
        canvas.show();
        pump();
    }
    ~Window() { canvas.destroy(); }

    QImage grabView()
    {
        pump();
        return canvas.view()->viewport()->grab().toImage();
    }

    void mouse(QEvent::Type type, QPointF scenePos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget* viewport = canvas.view()->viewport();
        // Rounded to a whole pixel, so the view may map it back to a slightly different scene
        // point.
        const QPoint local = canvas.view()->mapFromScene(scenePos);
        QMouseEvent event(type, local, viewport->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }

    void drag(QPointF from, QPointF to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // A move has no button of its own, only the held ones.
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    PictureCanvas canvas;
};

inline ImageWndShape pointShape(double x, double y)
{
    ImageWndShape shape;
    shape.fromPoint(KivPoint(x, y));
    return shape;
}

inline ImageWndShape lineShape(double x1, double y1, double x2, double y2)
{
    ImageWndShape shape;
    shape.fromLine(KivPoint(x1, y1), KivPoint(x2, y2));
    return shape;
}

} // namespace widgettest
