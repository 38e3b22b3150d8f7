#pragma once

#include <QList>
#include <QTableView>

class ItemModel;
class MenuItemModelInfo;
class ODShape;
struct AbstractDataInfo;

// The popup list of the shapes that lie under the cursor: one checkable row
// per shape; ticking a row selects its shape, clearing it unselects it.
// Rows carry the shape's id, never its address, so a row that outlives its
// shape names nothing rather than freed memory.
class ShapeMenu : public QTableView
{
    Q_OBJECT

public:
    explicit ShapeMenu(QWidget* parent = nullptr);
    ~ShapeMenu() override;

    static QString shapeKindName(int kind);

    // Appends one row per shape; returns 1 + the number of appended rows
    // (+ the number of attached actions, none in this library).
    int setShapeList(const QList<ODShape*>& shapes);
    void removeShapeRow(qint64 id);
    void updateShapeList(const QList<qint64>& ids);
    void clearShapeList();
    void popup(QPoint pos, QWidget* parent, const QRect& bounds);
    void isMouseInside(bool* inside) const { *inside = m_mouseInside; }

    int rowCountOfModel() const;
    ItemModel* itemModel() const { return m_model; }
    MenuItemModelInfo* info() const;

signals:
    void sigItemChecked(qlonglong id, bool checked);

public slots:
    void itemChecked(int row, int column, const AbstractDataInfo* data);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void removeRowOfId(qint64 id);
    void hideWhenAlmostEmpty();

    ItemModel* m_model = nullptr;
    bool m_mouseInside = false;
};
