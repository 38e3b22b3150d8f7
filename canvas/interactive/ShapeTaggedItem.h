#pragma once

#include <QAbstractGraphicsShapeItem>
#include <QGraphicsEllipseItem>
#include <QGraphicsItem>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>

#include <type_traits>

// The id of the shape that draws an item, kept in the item itself. Qt's
// own item data lives in one process-wide hash keyed by item, with a map
// and a variant per item: with hundreds of thousands of shape items every
// tag and every lookup of a hit query paid for it.
// Only the tagged item classes below carry one, so that every tagged item
// has an item type that leads back to its tag.
class ShapeItemTag
{
public:
    int shapeId() const { return m_shapeId; }
    void setShapeId(int id) { m_shapeId = id; }

private:
    ShapeItemTag() = default;
    template <class Base>
    friend class ShapeTaggedItem;

    int m_shapeId = -1;
};

template <class Base>
class ShapeTaggedItem;

// The Qt item classes that shape items are built on; each gives the tagged
// items over it their own item type, by which a tag is found without a
// dynamic cast.
template <class... Bases>
struct ShapeItemBases {
};
using ShapeItemBaseList = ShapeItemBases<QGraphicsPathItem, QGraphicsRectItem, QGraphicsEllipseItem,
                                         QGraphicsPolygonItem, QAbstractGraphicsShapeItem, QGraphicsTextItem,
                                         QGraphicsPixmapItem>;

namespace shapeitemtype {

constexpr int kFirst = QGraphicsItem::UserType + 0x4f44;

template <class Base, class First, class... Rest>
constexpr int indexOf(ShapeItemBases<First, Rest...>)
{
    if constexpr (std::is_same_v<Base, First>)
        return 0;
    else
        return 1 + indexOf<Base>(ShapeItemBases<Rest...>());
}

} // namespace shapeitemtype

// A Qt item class that carries a shape tag. Every item a shape draws or
// shows its handles with is one, so hit queries through the scene's index
// find the shape from the item.
template <class Base>
class ShapeTaggedItem : public Base, public ShapeItemTag
{
public:
    using Base::Base;

    enum { Type = shapeitemtype::kFirst + shapeitemtype::indexOf<Base>(ShapeItemBaseList()) };
    int type() const override { return Type; }
};

namespace shapeitemtype {

// The id of the shape that tagged the item; -1 for any other item.
template <class... Bases>
int shapeIdOf(const QGraphicsItem* item, ShapeItemBases<Bases...>)
{
    const int type = item->type();
    int id = -1;
    (void)((type == ShapeTaggedItem<Bases>::Type
                ? (id = static_cast<const ShapeTaggedItem<Bases>*>(item)->shapeId(), true)
                : false) ||
           ...);
    return id;
}

} // namespace shapeitemtype
