#pragma once

#include "ImageWndShape.h"
#include "ODShapeLayer.h"
#include "ShapeCreator.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class ODItemRegion;

// The concrete shape layer of every scene: turns ImageWndShape records into
// interactive shapes and back, applies a record to a shape, keeps the region
// items that region records become and serves the per-shape requests of the
// widget. Layer index i stacks its shapes in a z band starting at i * 3000.
// GUI thread only.
class ShaperLayer : public ODShapeLayer
{
public:
    ShaperLayer(AbstractCtrlscene* scene, int layerIndex);
    ~ShaperLayer() override;

    // The id of the new shape, or -1: an image scene without a background,
    // a record kind without a shape, or a creator that refused the record.
    qint64 displayShape(const ImageWndShape* record);
    // The ids of the records that became shapes, in record order.
    QList<long> displayShapes(const QList<ImageWndShape>& records);
    // 0 after writing the shape (or region item) with that id into *out, -1
    // when there is none or its geometry could not be read.
    int getShape(qint64 id, ImageWndShape* out);
    // True after writing the shape's geometry into *out; false leaves *out
    // as it was.
    bool shapeToRecord(ODShape* shape, ImageWndShape* out);
    // Applies the record's geometry to the shape of that id when the kinds
    // match.
    bool changeShapeSize(qint64 id, const ImageWndShape& record);

    qint64 createRect1FromRecord() override;
    qint64 createRect2FromRecord() override;
    qint64 createEllipseFromRecord() override;
    qint64 createCircleFromRecord() override;
    qint64 createPolygonFromRecord() override;
    qint64 createLineFromRecord() override;
    qint64 createPointFromRecord() override;
    qint64 createTorusFromRecord() override;

    void updateShapesForView(int viewChange) override;
    void updateHasShapes() override;
    ODItemRegion* regionItemAt(const QPointF& point) override;

    // Per-shape services; ids are looked up by their low 32 bits. Results
    // 0 / -1 for present / absent.
    int setShapeSelectable(qint64 id, bool on);
    int setShapeVisible(qint64 id, bool visible);
    int setShapeMovable(qint64 id, bool on);
    int setShapeResizable(qint64 id, bool on);
    bool isShapeMovable(qint64 id);
    void setShapePointSize(qint64 id, int size);
    void setShapeBrush(qint64 id, const QColor& color);
    void setShapeColor(qint64 id, const QColor& color, int width);
    void setShapeToolTip(qint64 id, const QString& text);
    // Texts go to the present ids in order; ids beyond the texts keep theirs.
    void setShapeToolTips(const QList<qint64>& ids, const QStringList& texts);
    void setShapeToolTipDirect(qint64 id, int edge);
    bool getShapeToolTip(qint64 id, QString* out);
    void showShapeToolTips(const QList<qint64>& ids, bool show);
    void showShapeToolTip(qint64 id, bool show);
    void isShowShapeToolTip(qint64 id, bool* out);
    void setShapeToTop(qint64 id);
    int shapeHighLightPointIndex(qint64 id, int* out);
    int setShapeHighLightPointIndex(qint64 id, int index);
    int shapeHighLightPointSize(qint64 id, int handle, int* out);
    int setShapeHighLightPointSize(qint64 id, int handle, int size);
    int setShapeHighLightPointColor(qint64 id, int handle, const QColor& color);
    int setHandlePointIsSelectEnable(qint64 id, int handle, bool on);
    int handlePointIsSelectEnable(qint64 id, int handle, bool* out);
    int setHandlePointShowNumberEnable(qint64 id, bool on);
    int handlePointShowNumberEnable(qint64 id, bool* out);
    int setShapeInfo(qint64 id, const QString& info);
    int readShapeInfo(qint64 id, QString& info);
    // Drop the shape's row / every row from the select tool's shape menu.
    int removeFromShapeMenu(qint64 id);
    int clearShapeMenu();
    void selectShapeById(qint64 id);
    // Edge pins of rectangles (edges 0 top, 1 left, 2 bottom, 3 right).
    void setRectEdgeFixed(qint64 id, int edge, bool on);
    void setRectEdgeValue(qint64 id, int edge, double value);
    void setLineEdgeFixed(qint64 id, int edge, bool on);
    void setLineEdgeValue(qint64 id, int edge, double value);
    void setLineOrientation(qint64 id, int orientation);
    void setLineAutoTip(qint64 id, bool on);
    void updateShapeForView(qint64 id, int viewChange);

    // Shape ids in ascending order, then the region items' ids in order.
    QList<long> shapeIds() const;
    void addRegionItem(ODItemRegion* item);
    void clearRegionItems();
    void removeRegionItem(qint64 id);
    int regionItemCount() const { return static_cast<int>(m_regionItems.size()); }

    int layerIndex() const { return m_layerIndex; }
    ShapeCreator* creator() { return &m_creator; }

private:
    ODShape* find(qint64 id) const;
    // Lowers the bottom of the z band and returns it.
    int nextBottomZ();

    qint64 createPolylineFromRecord();
    qint64 createArrowFromRecord();
    qint64 createRakeRect1FromRecord();
    qint64 createRakeRect2FromRecord();
    qint64 createRect2MatrixFromRecord();
    qint64 createImageFromRecord();
    qint64 createRegionFromRecord();
    qint64 createArcFromRecord();
    qint64 createCircleMatrixFromRecord();
    qint64 createSpokeTorusFromRecord();
    qint64 createTextFromRecord();
    qint64 createIrregularFromRecord();
    qint64 createAnyPolygonFromRecord();

    const ImageWndShape* m_record = nullptr;
    std::vector<std::unique_ptr<ODItemRegion>> m_regionItems;
    int m_layerIndex;
    ShapeCreator m_creator;
};
