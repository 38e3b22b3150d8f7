/*
 * Manages a text shown beside or over an owner item. The text item is created by the first setText
 * and added to the owner's scene on its own, not as a child, so it does not follow the owner:
 * updatePos has to place it anew after a move. Visibility and position mode may be set before any
 * text exists and are applied once it does.
 */
#include "GraphicsToolTipItem.h"

#include "AbstractCtrlscene.h"
#include "GraphicsTextItem.h"
#include "KivImage.h"

#include <QFontMetricsF>
#include <QTextDocument>

#include <algorithm>
#include <iterator>

GraphicsToolTipItem::GraphicsToolTipItem(QGraphicsItem* owner)
    : m_owner(owner)
{
}

GraphicsToolTipItem::~GraphicsToolTipItem() { remove(); }

void GraphicsToolTipItem::setText(QString text)
{
    if (!m_textItem) {
        m_textItem = new GraphicsTextItem();
        m_textItem->setPlainText(text);
        if (auto* scene = dynamic_cast<AbstractCtrlscene*>(m_owner->scene())) {
            QFont font;
            QColor color;
            scene->getToolTipStyle(font, color);
            m_textItem->setFont(font);
            m_textItem->setDefaultTextColor(color);
        }
        m_textItem->setFlag(QGraphicsItem::ItemIsMovable, false);
        m_textItem->setFlag(QGraphicsItem::ItemIsSelectable, false);
        m_textItem->document()->setDocumentMargin(0);
        if (m_owner->scene())
            m_owner->scene()->addItem(m_textItem);
        // Runs after addItem, because it finds the scene through the text item, and before
        // computePos, which measures the text with the final font.
        applyTextFont();
        m_textItem->setPos(computePos());
    } else {
        m_textItem->setPlainText(text);
    }
    m_textItem->setVisible(m_visible);
}

bool GraphicsToolTipItem::text(QString* out) const
{
    if (!m_textItem)
        return false;
    if (out)
        *out = m_textItem->toPlainText();
    return true;
}

void GraphicsToolTipItem::setVisible(bool visible)
{
    m_visible = visible;
    if (m_textItem)
        m_textItem->setVisible(visible);
    // Placement is skipped while hidden, so a text shown again has to catch up here, after
    // m_visible is set.
    updatePos();
}

void GraphicsToolTipItem::isVisible(bool* out) const
{
    if (out)
        *out = m_visible;
}

void GraphicsToolTipItem::setPosMode(int mode)
{
    m_posMode = mode;
    updatePos();
}

void GraphicsToolTipItem::updatePos()
{
    if (m_visible && m_textItem)
        m_textItem->setPos(computePos());
}

void GraphicsToolTipItem::onOwnerMoved(QPointF) { updatePos(); }

void GraphicsToolTipItem::remove()
{
    if (!m_textItem)
        return;
    // removeItem hands ownership back to the caller, which makes the delete below the only one.
    if (m_textItem->scene())
        m_textItem->scene()->removeItem(m_textItem);
    delete m_textItem;
    m_textItem = nullptr;
}

int GraphicsToolTipItem::pointSizeForImageSide(int side)
{
    static const int limits[] = {100, 600, 1600, 2500, 6400, 8000, 10682, 13055,
                                 16000, 19000, 21446, 23043, 26122, 28288, 35000};
    static const int sizes[] = {3, 8, 19, 25, 100, 110, 120, 140, 300, 400, 410, 420, 430, 450, 500};
    // Finds the first limit not below the side: 600 gives size 8, 601 gives 19, and sides above
    // 35000 give 500. Both tables need the same length and the limits ascending order.
    const int* row = std::lower_bound(std::begin(limits), std::end(limits), side);
    if (row == std::end(limits))
        return 500;
    return sizes[row - std::begin(limits)];
}

void GraphicsToolTipItem::applyTextFont()
{
    auto* scene = dynamic_cast<AbstractCtrlscene*>(m_textItem->scene());
    if (!scene)
        return;
    m_textItem->prepareGeometryChange();
    // A line chart uses the scene's font as it is, without the size table.
    if (scene->isLineChart()) {
        m_textItem->setFont(scene->getFont());
        return;
    }
    // Without a background image the tool tip keeps the style's size.
    const KivImage* background = scene->backgroundImage();
    if (!background)
        return;
    QFont font = m_textItem->font();
    // The larger side counts: an image of 1200 by 800 falls under the limit 1600 and gets size 19.
    font.setPointSize(pointSizeForImageSide(std::max(background->Width(), background->Height())));
    m_textItem->setFont(font);
}

QPointF GraphicsToolTipItem::computePos() const
{
    // Needs an existing text item, which the callers ensure. In mode 0 a text 40 wide over bounds
    // from 0 to 100 starts at x 30; in mode 1 a text 20 high over a top edge at 50 starts at y 25.
    const QRectF r = m_owner->boundingRect();
    const QFontMetricsF metrics(m_textItem->font());
    const double h = metrics.height();
    const double w = metrics.horizontalAdvance(m_textItem->toPlainText());
    switch (m_posMode) {
    case 0:
        return QPointF(r.center().x() - w / 2, r.center().y() - h / 2);
    case 1:
        return QPointF(r.left(), r.top() - h - 5);
    default:
        return QPointF(0, 0);
    }
}
