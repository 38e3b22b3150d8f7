/*
 * Fills a frameless table with one checkable row per shape and turns a tick into a signal that
 * carries the shape's id. setShapeList appends to the rows already there, so clearShapeList comes
 * first for a fresh list; popup then sizes the table to its rows, places it and shows it. Rows are
 * later removed by id, and the list hides itself when fewer than two remain or when the mouse
 * leaves it.
 */
#include "ShapeMenu.h"

#include "ItemModel.h"
#include "MenuItemModelInfo.h"
#include "ODShape.h"

#include <QHeaderView>
#include <QMap>

namespace {
constexpr int kColumnWidth = 300;
}

ShapeMenu::ShapeMenu(QWidget* parent) : QTableView(parent)
{
    m_model = new ItemModel(new MenuItemModelInfo(), this);
    horizontalHeader()->setVisible(false);
    horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    verticalHeader()->setVisible(false);
    setShowGrid(false);
    // Without scroll bars a row outside the widget cannot be reached, so popup has to make the
    // table as high as all its rows.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setModel(m_model);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    connect(m_model, &ItemModel::checkableChanged, this, &ShapeMenu::itemChecked);
}

ShapeMenu::~ShapeMenu() = default;

QString ShapeMenu::shapeKindName(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("point");
    case 2: return QStringLiteral("line");
    case 3: return QStringLiteral("rect");
    case 4: return QStringLiteral("rotate rect");
    case 5: return QStringLiteral("ellipse");
    case 6: return QStringLiteral("circle");
    case 7: return QStringLiteral("polygon");
    case 8: return QStringLiteral("polyline");
    case 9: return QStringLiteral("anyline");
    case 10: return QStringLiteral("annular");
    case 11: return QStringLiteral("arc");
    case 12: return QStringLiteral("arrowline");
    case 13: return QStringLiteral("any close line");
    default: return {};
    }
}

// The unchecked cast holds because the constructor hands the model a MenuItemModelInfo.
MenuItemModelInfo* ShapeMenu::info() const { return static_cast<MenuItemModelInfo*>(m_model->info()); }

int ShapeMenu::rowCountOfModel() const { return m_model->rowCount(); }

int ShapeMenu::setShapeList(const QList<ODShape*>& shapes)
{
    int count = actions().size() + 1;
    QMap<int, int> perKind;
    for (ODShape* shape : shapes) {
        QString text;
        shape->readInfo(&text);
        // Only shapes without a text of their own are numbered, per kind and from 1 in each call:
        // unnamed shapes of kinds 3, 3 and 6 become rect1, rect2 and circle1. A kind without a
        // name leaves the bare number.
        if (text.isEmpty()) {
            const int kind = shape->kind();
            text = shapeKindName(kind) + QString::number(++perKind[kind]);
        }
        m_model->appendRecord(MenuItemDataInfo(shape->isLayerSelected(), text, shape->id()));
        ++count;
    }
    return count;
}

void ShapeMenu::removeRowOfId(qint64 id)
{
    int row = -1;
    // A row still at -1 after the lookup counts as not found, and nothing is removed.
    info()->rowOfId(id, &row);
    if (row != -1)
        m_model->removeRow(row, QModelIndex());
}

void ShapeMenu::hideWhenAlmostEmpty()
{
    if (m_model->rowCount() < 2 && isVisible())
        hide();
}

void ShapeMenu::removeShapeRow(qint64 id)
{
    if (m_model->rowCount() == 0)
        return;
    removeRowOfId(id);
    hideWhenAlmostEmpty();
}

void ShapeMenu::updateShapeList(const QList<qint64>& ids)
{
    if (m_model->rowCount() == 0)
        return;
    for (qint64 id : ids)
        removeRowOfId(id);
    hideWhenAlmostEmpty();
}

void ShapeMenu::clearShapeList() { m_model->clearRows(); }

void ShapeMenu::popup(QPoint pos, QWidget* parent, const QRect& bounds)
{
    // Changing the parent hides a widget, so show() has to come after it. The position is then
    // relative to the new parent.
    setParent(parent);
    const int w = columnWidth(0);
    const int h = rowHeight(0) * m_model->rowCount();
    resize(w, h);
    // The list flips to the other side of pos where it would cross the right or bottom edge: with
    // w 300, a right edge of 799 and pos.x() 600, 900 is past the edge and x becomes 300.
    QPoint p = pos;
    if (pos.x() + w > bounds.right())
        p.setX(pos.x() - w);
    if (pos.y() + h > bounds.bottom())
        p.setY(pos.y() - h);
    move(p);
    show();
}

void ShapeMenu::itemChecked(int, int, const AbstractDataInfo* data)
{
    const auto* row = dynamic_cast<const MenuItemDataInfo*>(data);
    if (row)
        emit sigItemChecked(static_cast<qlonglong>(row->id), row->checked);
}

void ShapeMenu::enterEvent(QEvent* event)
{
    QTableView::enterEvent(event);
    m_mouseInside = true;
}

void ShapeMenu::leaveEvent(QEvent* event)
{
    QTableView::leaveEvent(event);
    if (!m_mouseInside)
        return;
    hide();
    // Once detached, the menu is no longer destroyed together with its former parent; popup
    // attaches it again.
    setParent(nullptr);
    m_mouseInside = false;
}
