/*
 * Wraps a LineChartView in a label that it fills completely, so that a window can use the chart
 * through one widget. The constructor builds the view and relays its mouse and shape signals as
 * the label's own. After that, calls go straight to the view and its results come back unchanged.
 * The label keeps no copy of curves, shapes or settings, so the getters ask the view each time.
 */
#include "LineChartLabel.h"

#include "EventThread.h"
#include "ImageWndShape.h"
#include "LineChartScene.h"
#include "LineChartView.h"

#include <QVBoxLayout>

// Holds plain pointers only. The layout and the view are Qt children of the label, which deletes
// them, so destroying Form must not do so too.
struct LineChartLabel::Form {
    QVBoxLayout* verticalLayout = nullptr;
    LineChartView* v_lcv = nullptr;
};

LineChartLabel::LineChartLabel() : LineChartLabel(nullptr) {}

LineChartLabel::LineChartLabel(QWidget* parent) : QLabel(parent), m_form(std::make_unique<Form>())
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("LineChartLabel"));
    resize(637, 439);
    setWindowTitle(tr("Form"));
    // Built with the label as parent, the layout installs itself; with zero spacing and margins
    // the chart covers the whole label.
    m_form->verticalLayout = new QVBoxLayout(this);
    m_form->verticalLayout->setSpacing(0);
    m_form->verticalLayout->setContentsMargins(0, 0, 0, 0);
    m_form->v_lcv = new LineChartView(this);
    m_form->verticalLayout->addWidget(m_form->v_lcv);

    // The connections are made once, to the object the scene hands out now. If the view ever got
    // another scene or event object, these signals would have to be connected again.
    EventThread* events = m_form->v_lcv->lineChartScene()->getEventThread();
    connect(events, &EventThread::shapeMoved, this, &LineChartLabel::shapeMoved);
    connect(events, &EventThread::shapeResized, this, &LineChartLabel::shapeResized);
    connect(events, &EventThread::shapeClicked, this, &LineChartLabel::shapeClicked);
    // The wheel signal comes from the view itself, not from the scene's event object.
    connect(m_form->v_lcv, &LineChartView::wheelSig, this, &LineChartLabel::wheelSig);
}

// Defined where Form is complete, as destroying its owning pointer requires.
LineChartLabel::~LineChartLabel() = default;

// The list is taken by non-const reference here and in setLineValue, so callers need a named list
// and cannot pass a temporary.
qint64 LineChartLabel::addLine(QVector<QPointF>& points) { return m_form->v_lcv->addLine(points); }
void LineChartLabel::removeLine(qint64 id) { m_form->v_lcv->removeLine(id); }
void LineChartLabel::clearLines() { m_form->v_lcv->clearLines(); }
void LineChartLabel::setLineValue(qint64 id, QVector<QPointF>& points) { m_form->v_lcv->setLineValue(id, points); }
// The out pointer is handed on unchecked, as in the other getters that fill one.
void LineChartLabel::getLineValue(qint64 id, QVector<QPointF>* out) { m_form->v_lcv->getLineValue(id, out); }
void LineChartLabel::changeMainLine(qint64 id) { m_form->v_lcv->changeMainLine(id); }
// Success is the return value and the id comes through the pointer, so test the result before
// using the id.
bool LineChartLabel::getMainLineId(qint64* id) { return m_form->v_lcv->getMainLineId(id); }
void LineChartLabel::setCurveColor(qint64 id, int r, int g, int b, int a) { m_form->v_lcv->setCurveColor(id, r, g, b, a); }
void LineChartLabel::setCurveLineWidth(qint64 id, int width) { m_form->v_lcv->setCurveLineWidth(id, width); }

qint64 LineChartLabel::displayShape(ImageWndShape shape, LineChartLabel::Layer layer) { return m_form->v_lcv->displayShape(shape, layer); }
// The long results of this and the two enableShape calls are the view's own and are not
// interpreted here.
long LineChartLabel::getShape(qint64 id, ImageWndShape* out) { return m_form->v_lcv->getShape(id, out); }
void LineChartLabel::removeShape(qint64 id) { m_form->v_lcv->removeShape(id); }
void LineChartLabel::clearShape(LineChartLabel::Layer layer) { m_form->v_lcv->clearShape(layer); }
void LineChartLabel::setShapeSelectAble(qint64 id, bool on) { m_form->v_lcv->setShapeSelectAble(id, on); }
long LineChartLabel::enableShapeMove(qint64 id, bool on) { return m_form->v_lcv->enableShapeMove(id, on); }
long LineChartLabel::enableShapeResize(qint64 id, bool on) { return m_form->v_lcv->enableShapeResize(id, on); }
// width is unsigned: a negative int would turn into a huge width instead of being rejected.
void LineChartLabel::setShapeColor(qint64 id, QColor color, unsigned long width) { m_form->v_lcv->setShapeColor(id, color, width); }
void LineChartLabel::setRectShapeFix(qint64 id, bool fix) { m_form->v_lcv->setRectShapeFix(id, fix); }
void LineChartLabel::setLineShapeFix(qint64 id, bool fix) { m_form->v_lcv->setLineShapeFix(id, fix); }
void LineChartLabel::setLineShapeOrientation(qint64 id, Orientation orientation) { m_form->v_lcv->setLineShapeOrientation(id, orientation); }
void LineChartLabel::setLineShapeAutoTip(qint64 id, bool on) { m_form->v_lcv->setLineShapeAutoTip(id, on); }
void LineChartLabel::showShapeToolTip(qint64 id, bool on) { m_form->v_lcv->showShapeToolTip(id, on); }
void LineChartLabel::setShapeToolTip(qint64 id, QString text) { m_form->v_lcv->setShapeToolTip(id, text); }
void LineChartLabel::setShapeToolTipDirect(qint64 id, Edge edge) { m_form->v_lcv->setShapeToolTipDirect(id, edge); }

void LineChartLabel::setPen(QColor color) { m_form->v_lcv->setPen(color); }
QColor LineChartLabel::getPen() { return m_form->v_lcv->getPen(); }
void LineChartLabel::setBrush(QColor color) { m_form->v_lcv->setBrush(color); }
QColor LineChartLabel::getBrush() { return m_form->v_lcv->getBrush(); }
void LineChartLabel::setLineWidth(float width) { m_form->v_lcv->setLineWidth(width); }
float LineChartLabel::getLineWidth() { return m_form->v_lcv->getLineWidth(); }
void LineChartLabel::setArrowSize(int size) { m_form->v_lcv->setArrowSize(size); }
int LineChartLabel::getArrowSize() { return m_form->v_lcv->getArrowSize(); }
void LineChartLabel::setCrossSize(int size) { m_form->v_lcv->setCrossSize(size); }
int LineChartLabel::getCrossSize() { return m_form->v_lcv->getCrossSize(); }
// This name hides QWidget::setFont. A call on a LineChartLabel sets the chart's KivFont, while a
// call through a QWidget pointer still sets the widget's own QFont.
void LineChartLabel::setFont(KivFont font) { m_form->v_lcv->setFont(font); }
KivFont LineChartLabel::getFont() { return m_form->v_lcv->getFont(); }

void LineChartLabel::setTitleText(Axis axis, QString text) { m_form->v_lcv->setTitleText(axis, text); }
void LineChartLabel::setScaleNum(Axis axis, int count) { m_form->v_lcv->setScaleNum(axis, count); }
void LineChartLabel::setScaleLength(int length) { m_form->v_lcv->setScaleLength(length); }
void LineChartLabel::setAxisSpace(Axis axis, int space) { m_form->v_lcv->setAxisSpace(axis, space); }
void LineChartLabel::setViewSpace(Axis axis, int space) { m_form->v_lcv->setViewSpace(axis, space); }
void LineChartLabel::setScaleTitlePrecision(Axis axis, int precision) { m_form->v_lcv->setScaleTitlePrecision(axis, precision); }
// Another non-const reference: the texts must be in a named list. They are passed on separately
// from the switch in enableUserScaleTitle, and neither call here triggers the other.
void LineChartLabel::setUserScaleTitle(Axis axis, QStringList& texts) { m_form->v_lcv->setUserScaleTitle(axis, texts); }
void LineChartLabel::enableUserScaleTitle(Axis axis, bool on) { m_form->v_lcv->enableUserScaleTitle(axis, on); }
// The type of the out pointer picks between texts and numbers, so a bare nullptr would be
// ambiguous.
void LineChartLabel::getScaleTitle(Axis axis, QStringList* out) { m_form->v_lcv->getScaleTitle(axis, out); }
void LineChartLabel::getScaleTitle(Axis axis, QVector<double>* out) { m_form->v_lcv->getScaleTitle(axis, out); }
void LineChartLabel::setAxisStyle(AxisStyle style) { m_form->v_lcv->setAxisStyle(style); }
// Curve, grid, background and highlight colours come as four ints in the order red, green, blue,
// alpha, whereas shapes, pen and brush take a QColor.
void LineChartLabel::setGriddingColor(int r, int g, int b, int a) { m_form->v_lcv->setGriddingColor(r, g, b, a); }
void LineChartLabel::setBackgroundColor(int r, int g, int b, int a) { m_form->v_lcv->setBackgroundColor(r, g, b, a); }

// The switches from here to enableGriddingTranform are forwarded one by one; this class links none
// of them to another.
void LineChartLabel::enableAxis(bool on) { m_form->v_lcv->enableAxis(on); }
void LineChartLabel::enableScale(bool on) { m_form->v_lcv->enableScale(on); }
void LineChartLabel::enableTitle(bool on) { m_form->v_lcv->enableTitle(on); }
void LineChartLabel::enableGridding(bool on) { m_form->v_lcv->enableGridding(on); }
void LineChartLabel::enableAxisTransform(bool on) { m_form->v_lcv->enableAxisTransform(on); }
void LineChartLabel::enableFixValueScale(bool on) { m_form->v_lcv->enableFixValueScale(on); }
void LineChartLabel::enableAutoResizeAxis(bool on) { m_form->v_lcv->enableAutoResizeAxis(on); }
void LineChartLabel::enableClip(bool on) { m_form->v_lcv->enableClip(on); }
void LineChartLabel::enableCurverTranform(bool on) { m_form->v_lcv->enableCurverTranform(on); }
void LineChartLabel::enableGriddingTranform(bool on) { m_form->v_lcv->enableGriddingTranform(on); }

// A lone integer converts to bool, so highLightPoint(5) means true and not point 5; points are
// chosen with the two-argument form.
void LineChartLabel::highLightPoint(bool all) { m_form->v_lcv->highLightPoint(all); }
void LineChartLabel::highLightPoint(long first, long last) { m_form->v_lcv->highLightPoint(first, last); }
void LineChartLabel::setHightLightPointColor(int r, int g, int b, int a) { m_form->v_lcv->setHightLightPointColor(r, g, b, a); }
void LineChartLabel::setHightLightPointStyle(HightLightPointStyle style) { m_form->v_lcv->setHightLightPointStyle(style); }
void LineChartLabel::setMouseHightLightPoint(bool on) { m_form->v_lcv->setMouseHightLightPoint(on); }
// The same overload rule holds here: one argument is a switch, two are a range.
void LineChartLabel::enablePointInfo(bool all) { m_form->v_lcv->enablePointInfo(all); }
void LineChartLabel::enablePointInfo(long first, long last) { m_form->v_lcv->enablePointInfo(first, last); }

// Differs from QWidget::repaint only in its capital letter; that one repaints the label itself,
// this one asks the view.
void LineChartLabel::Repaint() { m_form->v_lcv->Repaint(); }
