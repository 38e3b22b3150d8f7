#pragma once

#include "ODShape.h"

#include <QFont>
#include <QString>

class QGraphicsTextItem;

// A line of text placed at a point of the scene, drawn in the shape's pen
// colour and font. It has no handles and no size of its own: it can be
// picked and moved, and its owner sets its text, font and position. The
// position plays the part of the parameter vector (which stays empty).
class ODText : public ODShape
{
public:
    explicit ODText(AbstractCtrlscene* scene);
    // A text whose item stands at the point (its top-left corner).
    ODText(AbstractCtrlscene* scene, const QPointF& point);
    ~ODText() override;

    void updateHandles() override;
    void updateItem() override;
    void clearItem() override;
    void select(bool fromItem) override;
    void unselect() override;
    int hitTest(const QPointF& point, bool onHandles) override;
    void moveHandle(int handle, const QPointF& point) override;
    void moveBy(const QPointF& delta) override;
    void updateParams(int part) override;
    void applyParams() override;
    // Sets z on the items only: the shape's own z changes through
    // setToTop and setToBottom.
    void setZValue(int z) override;

    // The item follows at the next updateItem.
    void setPos(const QPointF& point) { m_pos = point; }
    QPointF pos() const { return m_pos; }
    void setFont(QFont font) { m_font = std::move(font); }
    QFont font() const { return m_font; }
    void setText(QString text) { m_text = std::move(text); }
    QString text() const { return m_text; }

    QGraphicsTextItem* item() const { return m_item; }
    // The font the item draws with: the shape's font, and for a Chinese
    // family that is not installed, the CJK family that fontconfig offers
    // for Chinese text behind it.
    static QFont displayFont(const QFont& font);

protected:
    GraphicsHandleItem* createHandleItem() const override;

private:
    void init();

    QGraphicsTextItem* m_item = nullptr;
    QFont m_font;
    QPointF m_pos;
    QPointF m_itemPos;
    QString m_text;
};
