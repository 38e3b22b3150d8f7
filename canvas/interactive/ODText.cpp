/*
 * Draws a text through one graphics item and keeps its position twice: m_pos is the value owners
 * set, m_itemPos the one the item is placed at. updateItem copies the first to the second and then
 * pushes position, colour, font and text to the item, while moveBy changes the second and copies
 * it back. The setters alone therefore show nothing until updateItem runs.
 */
#include "ODText.h"

#include "AbstractCtrlscene.h"
#include "GraphicsHandleItem.h"
#include "ShapeTaggedItem.h"

#include <QFontDatabase>
#include <QGraphicsTextItem>

namespace {

bool hasHanCharacters(const QString& text)
{
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Han)
            return true;
    }
    return false;
}

} // namespace

ODText::ODText(AbstractCtrlscene* scene) : ODShape(scene, 23)
{
    init();
}

// Only m_itemPos takes the point: updateParams has to copy it to m_pos before the first
// updateItem, which would otherwise place the item at the default m_pos, (0, 0).
ODText::ODText(AbstractCtrlscene* scene, const QPointF& point) : ODShape(scene, 23), m_itemPos(point)
{
    init();
}

void ODText::init()
{
    m_font.setFamily(QStringLiteral("宋体"));
    m_font.setPointSize(60);
    m_text = QStringLiteral("text");
    m_penColor = m_scene->getPen();
    auto* item = new ShapeTaggedItem<QGraphicsTextItem>();
    tagItem(item);
    item->setFont(QFont());
    m_scene->addItem(item);
    m_item = item;
}

ODText::~ODText()
{
    m_scene->removeItem(m_item);
    delete m_item;
    deleteItem(m_handleItem);
}

GraphicsHandleItem* ODText::createHandleItem() const
{
    // Text handles have no brush and stand at the text item's z.
    GraphicsHandleItem* item = prepareHandleItem(new GraphicsHandleItem());
    item->setBrush(QBrush());
    item->setZValue(m_item->zValue());
    return item;
}

QFont ODText::displayFont(const QFont& font)
{
    const QString family = font.family();
    QFontDatabase fonts;
    // A font is replaced only when its family name has a Han character and is not installed;
    // "Arial" comes back unchanged either way.
    if (!hasHanCharacters(family) || fonts.hasFamily(family))
        return font;
    // The Chinese typefaces of the original platform are rarely installed
    // here; fontconfig would match them to a Latin face.
    const QStringList chinese = fonts.families(QFontDatabase::SimplifiedChinese);
    if (chinese.isEmpty())
        return font;
    QFont shown = font;
    shown.setFamilies({family, chinese.first()});
    return shown;
}

void ODText::updateHandles() {}

void ODText::updateItem()
{
    applyParams();
    m_item->setPos(m_itemPos);
    m_item->setDefaultTextColor(m_penColor);
    m_item->setFont(displayFont(m_font));
    m_item->setPlainText(m_text);
    m_scene->updateView();
}

void ODText::clearItem()
{
    // Blanks the item only; m_text stays, so the next updateItem brings the text back.
    m_item->setPlainText(QString());
}

void ODText::select(bool) {}

void ODText::unselect()
{
    if (m_handleItem)
        m_handleItem->hideHandles();
}

int ODText::hitTest(const QPointF& point, bool onHandles)
{
    if (onHandles)
        return 0;
    // The whole bounding rectangle counts as a hit, gaps between letters included.
    return m_item->sceneBoundingRect().contains(point) ? 1 : 0;
}

void ODText::moveHandle(int, const QPointF&) {}

void ODText::moveBy(const QPointF& delta)
{
    m_itemPos += delta;
    updateParams(0);
}

void ODText::updateParams(int)
{
    m_pos = m_itemPos;
}

void ODText::applyParams()
{
    m_itemPos = m_pos;
}

void ODText::setZValue(int z)
{
    if (m_handleItem)
        m_handleItem->setZValue(z);
    m_item->setZValue(z);
}
