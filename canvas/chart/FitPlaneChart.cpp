/*
 * Plots the heights of one image row as a curve with axes and labels, in a panel laid over the
 * view. Heights enter through setRangeImage or, while the row line is dragged, through
 * sceneMouseMove and resampleRow; they are kept in m_values until paintEvent draws them. The
 * drawing methods share the geometry from levels(), and drawProfile has to run before drawFrame
 * because it sets m_labelShift, which moves the axis. relayout places the panel and the row line
 * according to m_collapsed. Mouse input that misses the corner button is passed on to the view.
 */
#include "FitPlaneChart.h"

#include "AbstractCtrlscene.h"
#include "FitPlaneSampler.h"
#include "ODArrowLine.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

// k counts levels upward from the x axis, and a higher level has a smaller y. In a panel of 260 by
// 156 pixels the pitch is 18 and axisY is 143, so level 1 lies at 125, level 3 at 89, level 5 at
// 53 and level 6 at 35.
struct FitPlaneChart::Levels {
    double w, h, pitch, axisY, axisX, top, xEnd, arrow, halfArrow, plotLeft, plotRight, invalidY;
    double level(int k) const { return axisY - k * pitch; }
};

FitPlaneChart::FitPlaneChart(QGraphicsView* view, QWidget* parent) : QWidget(parent), m_view(view)
{
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
    // keep the cursor in step with the view.
    setMouseTracking(true);
    // The view must already have its scene when the panel is built.
    m_rowLine = std::make_unique<ODArrowLine>(scene());
    m_rowLine->setPenColor(Qt::green);
}

// Defaulted here because the unique_ptr needs the complete ODArrowLine, which the header only
// declares.
FitPlaneChart::~FitPlaneChart() = default;

AbstractCtrlscene* FitPlaneChart::scene() const
{
    // Null for a scene of another type; callers use the result unchecked, so the view has to hold
    // an AbstractCtrlscene.
    return qobject_cast<AbstractCtrlscene*>(m_view->scene());
}

void FitPlaneChart::placeRowLine(double y)
{
    m_rowLine->setParams(0.0, y, scene()->sceneRect().width(), y);
}

void FitPlaneChart::setRangeImage(const KivRangeImage& image)
{
    m_rangeImage = image;
    m_rowY = image.Height() / 2;
    placeRowLine(m_rowY);
    m_values = FitPlaneSampler::sampleRow(m_rangeImage, m_rowY, m_sampleCount);
}

void FitPlaneChart::resampleRow()
{
    m_values = FitPlaneSampler::sampleRow(m_rangeImage, m_rowY, m_sampleCount);
    update();
}

void FitPlaneChart::setSampleCount(int count)
{
    // A new count takes effect at the next sampling; zero or less keeps the old one.
    if (count > 0)
        m_sampleCount = count;
}

void FitPlaneChart::clearValues()
{
    // With no values drawProfile returns early, so the next paint shows the frame without curve or
    // value labels.
    m_values.clear();
    update();
}

void FitPlaneChart::expand()
{
    m_collapsed = false;
    relayout();
}

void FitPlaneChart::collapse()
{
    m_collapsed = true;
    relayout();
}

QPoint FitPlaneChart::viewOffset() const
{
    // mapTo needs the parent to be an ancestor of the view; a panel placed directly in the view
    // needs no offset.
    if (!parentWidget() || parentWidget() == m_view)
        return QPoint();
    return m_view->mapTo(parentWidget(), QPoint(0, 0));
}

QRect FitPlaneChart::chartRect() const
{
    int w0 = m_view->width();
    int h0 = m_view->height();
    if (!m_view->verticalScrollBar()->isHidden())
        w0 -= m_view->verticalScrollBar()->width();
    if (!m_view->horizontalScrollBar()->isHidden())
        h0 -= m_view->horizontalScrollBar()->height();
    int cw = static_cast<int>(w0 * 0.3);
    int ch = static_cast<int>(h0 * 0.3);
    // Fits a 5:3 panel into 30 percent of the free width and height. A free area of 1000 by 500
    // gives 300 by 150, too wide, so the width becomes 250; 1000 by 1000 gives 300 by 300, and the
    // height becomes 180.
    if (ch > 0 && static_cast<double>(cw) / ch > 5.0 / 3.0)
        cw = ch * 5 / 3;
    else
        ch = cw * 3 / 5;
    return QRect(w0 - cw, h0 - ch, cw, ch);
}

int FitPlaneChart::buttonSide() const
{
    // Taken from chartRect, not width(): a collapsed panel is only as wide as its button, which
    // would then shrink further. A chart 250 wide gives 16, one 300 wide is held to 18.
    return std::min(chartRect().width() / 15, 18);
}

void FitPlaneChart::relayout()
{
    const QPoint offset = viewOffset();
    if (m_collapsed) {
        // Hiding the line also makes sceneMousePress turn presses down, so no drag starts while
        // collapsed.
        m_rowLine->setVisible(false);
        m_rowLine->clearItem();
        const int b = buttonSide();
        const QWidget* port = m_view->viewport();
        setGeometry(QRect(offset + QPoint(port->width() - b, port->height() - b), QSize(b, b)));
        return;
    }
    setGeometry(chartRect().translated(offset));
    placeRowLine(m_rowY);
    m_rowLine->setVisible(true);
    m_rowLine->updateItem();
}

int FitPlaneChart::hitRowLine(const QPointF& scenePos, bool onHandles)
{
    return m_rowLine->hitTest(scenePos, onHandles);
}

bool FitPlaneChart::sceneMousePress(AbstractCtrlscene*, QGraphicsSceneMouseEvent* event)
{
    if (!m_rowLine->isVisible()) {
        m_dragging = false;
        return false;
    }
    if (m_rowLine->hitTest(event->scenePos(), false) > 0) {
        m_dragging = true;
        return true;
    }
    // A press beside the line drops its selection and is left to the scene.
    m_rowLine->unselect();
    m_dragging = false;
    return false;
}

bool FitPlaneChart::sceneMouseMove(AbstractCtrlscene*, QGraphicsSceneMouseEvent* event)
{
    if (!m_dragging)
        return false;
    // Dragging past the image stops at its edge: in a scene 480 high, -20 becomes 0 and 500
    // becomes 480.
    const double y = std::clamp(event->scenePos().y(), 0.0, scene()->sceneRect().height());
    placeRowLine(y);
    // Must be stored before resampleRow, which reads the row from m_rowY.
    m_rowY = y;
    m_rowLine->updateItem();
    resampleRow();
    return true;
}

bool FitPlaneChart::sceneMouseRelease(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent*)
{
    if (!m_dragging)
        return false;
    // The parameter hides the member function scene(), so this acts on the scene that delivered
    // the event.
    scene->setDrawMode(0);
    m_dragging = false;
    return true;
}

void FitPlaneChart::passToView(QMouseEvent* event)
{
    // Panel position to the view's viewport, wherever the view sits in the window.
    const QPoint local(static_cast<int>(event->localPos().x()), static_cast<int>(event->localPos().y()));
    const QPoint inViewport = m_view->viewport()->mapFromGlobal(mapToGlobal(local));
    QMouseEvent forwarded(event->type(), inViewport, event->screenPos(), event->button(), event->buttons(),
                          event->modifiers());
    // sendEvent delivers at once and takes no ownership, so the event may live on the stack.
    QCoreApplication::sendEvent(m_view->viewport(), &forwarded);
}

void FitPlaneChart::mousePressEvent(QMouseEvent* event)
{
    const int b = buttonSide();
    // When collapsed, the panel is exactly this square. A press on the button is used up here and
    // does not reach the view.
    if (QRectF(0, 0, b, b).contains(event->localPos())) {
        m_collapsed = !m_collapsed;
        relayout();
        scene()->updateView();
        return;
    }
    passToView(event);
}

void FitPlaneChart::mouseMoveEvent(QMouseEvent* event)
{
    // The view handles the move first, so the cursor copied next is the one it chose for this
    // position.
    passToView(event);
    setCursor(m_view->viewport()->cursor());
}

void FitPlaneChart::mouseReleaseEvent(QMouseEvent* event)
{
    passToView(event);
}

void FitPlaneChart::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The view may have changed size while the panel was hidden; this also restores the row line
    // item that hideEvent cleared, if expanded.
    relayout();
}

void FitPlaneChart::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_rowLine->clearItem();
}

// axisX and plotLeft include m_labelShift, so a result taken before the shift changes is stale and
// has to be fetched again.
FitPlaneChart::Levels FitPlaneChart::levels() const
{
    Levels g;
    g.w = width();
    g.h = height();
    g.pitch = g.h * (1 - m_topMarginRatio - m_bottomMarginRatio) * m_tickPitchRatio;
    g.axisY = g.h * (1 - m_bottomMarginRatio);
    g.axisX = g.w * m_leftMarginRatio + m_labelShift;
    g.top = g.h * m_topMarginRatio;
    g.xEnd = g.w * (1 - m_rightMarginRatio);
    g.arrow = g.w * m_arrowLengthRatio;
    g.halfArrow = g.arrow * m_arrowWidthRatio;
    g.plotLeft = g.w * (m_leftMarginRatio + 2 * m_tickLengthRatio) + m_labelShift;
    g.plotRight = g.w * (1 - m_plotRightRatio);
    g.invalidY = g.level(m_tickCount);
    return g;
}

void FitPlaneChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_collapsed) {
        drawCollapseButton(painter);
        return;
    }
    painter.setPen(QColor(215, 215, 215, 255));
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, width(), height());
    drawCollapseButton(painter);
    drawProfile(painter);
    drawFrame(painter);
    // drawProfile sets the shift only for wide labels and never resets it; without this, one row
    // with long numbers would leave the axis shifted for later rows.
    m_labelShift = 0.0;
}

void FitPlaneChart::drawCollapseButton(QPainter& painter)
{
    const int b = buttonSide();
    painter.drawImage(QRect(0, 0, b, b), QImage(QStringLiteral(":/Resources/FitPlaneChart/collapseButton.png")));
}

namespace {

QString valueText(double value)
{
    // Four significant digits: 1234.56 reads 1235, and 12345.6 reads 1.235e+04.
    return QString::number(value, 'g', 4);
}

QFont labelFont(double pointSize)
{
    QFont font;
    font.setBold(false);
    font.setPointSizeF(std::max(1.0, pointSize));
    return font;
}

int axisPenWidth(int width)
{
    // Integer division: 260 gives 3, while anything below 160 gives 0, which Qt draws as a
    // one-pixel line at any scale.
    return width / 80 > 1 ? width / 80 : 0;
}

} // namespace

void FitPlaneChart::drawProfile(QPainter& painter)
{
    if (m_values.isEmpty())
        return;
    const double marker = FitPlaneSampler::invalidMarker;
    double max = -1.7976931348623157e308, min = 1.7976931348623157e308;
    bool hasInvalid = false;
    for (double v : m_values) {
        if (v == marker)
            hasInvalid = true;
        else
            max = std::max(max, v);
        // The marker is let into min but not into max. It does not disturb min once there is an
        // ordinary height, and a row of nothing but markers ends with min above max, which the
        // test below catches.
        min = std::min(min, v);
    }
    if (min > max)
        return;

    Levels g = levels();
    const QFontMetricsF metrics(labelFont(g.pitch / 3));
    const double widest = std::max({metrics.boundingRect(valueText(max)).width(),
                                    metrics.boundingRect(valueText(min)).width(),
                                    metrics.boundingRect(valueText((max + min) / 2)).width()});
    // The axis moves right by the excess plus room for its pen. At width 260 the margin is 32.5; a
    // label 40 wide gives a shift of 7.5 + 3 + 2 = 12.5, putting the axis at 45.
    if (widest > g.w * m_leftMarginRatio) {
        m_labelShift = widest - g.w * m_leftMarginRatio + axisPenWidth(width()) + 2.0;
        g = levels();
    }

    painter.save();
    QPen pen(QColor(QStringLiteral("#3F678F")));
    pen.setWidth(width() / 150);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setRenderHint(QPainter::Antialiasing);
    // Starts far below the panel, so the first real height replaces it.
    QPointF peak(0, 1e7);
    const double middle = g.level(3);
    if (min == max && !hasInvalid) {
        painter.drawLine(QPoint(int(g.plotLeft), int(middle)), QPoint(int(g.plotRight), int(middle)));
        peak = QPointF(g.plotLeft + (g.plotRight - g.plotLeft) / 2, middle);
    } else {
        const int n = m_values.size();
        const double dx = (g.plotRight - g.plotLeft) / std::max(1, n - 1);
        QPainterPath path;
        QPointF previous;
        for (int i = 0; i < n; ++i) {
            const double v = m_values[i];
            double y;
            // Heights run from level 1 at min to level 5 at max. With a pitch of 18, min 10 and
            // max 30, a height of 20 gives 125 - 10 * 72 / 20 = 89, which is level 3. Equal
            // heights go to the middle, which avoids dividing by zero.
            if (v == marker)
                y = g.invalidY;
            else if (min == max)
                y = middle;
            else
                y = g.level(1) - (v - min) * 4 * g.pitch / (max - min);
            const QPointF p(g.plotLeft + i * dx, y);
            if (i == 0) {
                path.moveTo(p);
            } else {
                // Flat at every sample.
                const double m = (previous.x() + p.x()) / 2;
                // Both control points sit at the middle x with the y of their own end, so the
                // curve never overshoots its samples and the highest sample is also the highest
                // point between real heights.
                path.cubicTo(QPointF(m, previous.y()), QPointF(m, p.y()), p);
            }
            // Markers are skipped because their level lies above every real height. On a tie the
            // leftmost sample keeps the label.
            if (v != marker && p.y() < peak.y())
                peak = p;
            previous = p;
        }
        painter.drawPath(path);
    }
    painter.restore();
    drawValueLabels(painter, min, max);
    drawPeakLabel(painter, peak, max);
}

void FitPlaneChart::drawValueLabels(QPainter& painter, double min, double max)
{
    const Levels g = levels();
    painter.save();
    // A fresh pen: the grey one of the background is still set and would
    // leave the labels barely visible on white.
    painter.setPen(QPen());
    painter.setFont(labelFont(g.pitch / 3));
    const auto label = [&](double level, const QString& text) {
        const QRect box(0, static_cast<int>(level - g.pitch / 2), static_cast<int>(g.w * m_leftMarginRatio + m_labelShift),
                        static_cast<int>(g.pitch));
        painter.drawText(box, Qt::AlignCenter, text);
    };
    // A row with a single height uses only the middle level, so it gets only that label.
    if (min != max) {
        label(g.invalidY, tr("Invalid"));
        label(g.level(5), valueText(max));
        label(g.level(1), valueText(min));
    }
    label(g.level(3), valueText((max + min) / 2));
    painter.restore();
}

void FitPlaneChart::drawPeakLabel(QPainter& painter, const QPointF& peak, double max)
{
    const Levels g = levels();
    painter.save();
    const QFont font = labelFont(g.pitch / 3);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QString text = valueText(max);
    const QRectF bounds = QFontMetricsF(font).boundingRect(text);
    const double w = bounds.width() + 5, h = bounds.height();
    // Centred over the peak and ending 5 pixels above it: text 30 by 12 at peak (100, 53) gets a
    // box from 82.5 to 117.5 and from 36 to 48.
    painter.drawText(QRectF(peak.x() - w / 2, peak.y() - h - 5, w, h), Qt::AlignCenter, text);
    painter.restore();
}

// Drawn even when there is no curve; the axes and the green line then stand at their unshifted
// places.
void FitPlaneChart::drawFrame(QPainter& painter)
{
    const Levels g = levels();
    const int w = width();
    painter.save();
    painter.setPen(QPen(Qt::black, axisPenWidth(w)));
    painter.drawLine(QPointF(g.axisX, g.axisY), QPointF(g.axisX, g.top));
    painter.drawLine(QPointF(g.axisX, g.axisY), QPointF(g.xEnd, g.axisY));

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::black);
    painter.drawPolygon(QPolygonF({QPointF(g.axisX - g.halfArrow, g.top), QPointF(g.axisX + g.halfArrow, g.top),
                                   QPointF(g.axisX, g.top - g.arrow)}),
                        Qt::OddEvenFill);
    painter.drawPolygon(QPolygonF({QPointF(g.xEnd, g.axisY + g.halfArrow), QPointF(g.xEnd, g.axisY - g.halfArrow),
                                   QPointF(g.xEnd + g.arrow, g.axisY)}),
                        Qt::OddEvenFill);
    painter.setBrush(Qt::NoBrush);

    for (int k = 1; k <= m_tickCount; ++k)
        painter.drawLine(QPoint(int(g.axisX), int(g.level(k))),
                         QPoint(int(g.axisX + g.w * m_tickLengthRatio), int(g.level(k))));

    QFont bold;
    bold.setBold(true);
    // The letter has to fit between the panel's top edge and the arrow tip. At 260 by 156 both
    // limits are 13, giving 11 points; the floor of 1 keeps the size valid in tiny panels.
    bold.setPointSizeF(std::max(1.0, std::min(2 * g.halfArrow, g.top - g.arrow) - 2));
    painter.setFont(bold);
    painter.drawText(QRect(int(g.w * m_leftMarginRatio - g.halfArrow + m_labelShift), 0, int(2 * g.halfArrow),
                           int(g.top - g.arrow)),
                     Qt::AlignCenter, QStringLiteral("Z"));

    painter.setPen(QPen(Qt::green, w / 100));
    const double middle = g.level(3);
    const int lx1 = int(g.w * (m_leftMarginRatio + m_tickLengthRatio) + m_labelShift);
    const int lx2 = int(g.w * (1 - m_plotRightRatio + m_tickLengthRatio) + m_labelShift);
    painter.drawLine(QPoint(lx1, int(middle)), QPoint(lx2, int(middle)));
    painter.setPen(Qt::black);
    // The legend takes what is left to the right of the green line, so a label shift narrows it
    // and its font shrinks along.
    const QRectF box(lx2 - 2, middle - g.pitch - 3, w - lx2, 2 * g.pitch);
    QFont legend;
    legend.setPointSizeF(std::max(1.0, box.width() / 6));
    painter.setFont(legend);
    painter.drawText(box, Qt::AlignCenter, tr("Fit Plane"));
    painter.restore();
}
