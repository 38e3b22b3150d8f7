#pragma once

#include "AbstractItemModel.h"

#include <memory>

class AbstractItemModelInfo;
struct AbstractDataInfo;
class QTableView;

// A flat table model that shows what its describer holds, with a check box
// in every cell; the view that shows it is also its parent.
class ItemModel : public AbstractItemModel
{
    Q_OBJECT

public:
    // Takes ownership of the describer.
    ItemModel(AbstractItemModelInfo* info, QTableView* view);
    ~ItemModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool appendRecord(const AbstractDataInfo& record);
    void clearRows();

    AbstractItemModelInfo* info() const { return m_info.get(); }

signals:
    void checkableChanged(int row, int column, const AbstractDataInfo* data);

private:
    std::unique_ptr<AbstractItemModelInfo> m_info;
    QTableView* m_view;
};
