/*
 * Adapts a describer object, which holds the rows, to Qt's model interface so that a table view
 * can show, tick and change them. Reads pass straight to the describer with the index's row and
 * column; nothing is cached here. Row changes are wrapped in Qt's begin and end calls around the
 * describer's own change, so rows have to be added and removed through this model, or attached
 * views keep an old row count.
 */
#include "ItemModel.h"

#include "AbstractDataInfo.h"
#include "AbstractItemModelInfo.h"

#include <QFontMetrics>
#include <QTableView>

#include <algorithm>

namespace {
// Room left in a column for the check box and margins.
constexpr int kCheckBoxRoom = 30;
}

ItemModel::ItemModel(AbstractItemModelInfo* info, QTableView* view)
    : AbstractItemModel(view), m_info(info), m_view(view)
{
}

ItemModel::~ItemModel() = default;

QModelIndex ItemModel::index(int row, int column, const QModelIndex&) const
{
    // Row and column alone identify a cell, so an index carries no pointer that a later row change
    // could leave dangling.
    return createIndex(row, column, nullptr);
}

QModelIndex ItemModel::parent(const QModelIndex&) const { return {}; }

int ItemModel::rowCount(const QModelIndex&) const { return m_info->rowCount(); }

int ItemModel::columnCount(const QModelIndex&) const { return m_info->columnCount(); }

QVariant ItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_info->rowCount())
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
        const QString text = m_info->displayData(row, column).toString();
        // Without a view there is no column width or font to measure against.
        if (!m_view)
            return text;
        // A 120 pixel column leaves 90 for the text. A 20 pixel column gives -10, which std::max
        // turns into 0 before eliding.
        const int available = m_view->columnWidth(column) - kCheckBoxRoom;
        const QFontMetrics metrics(m_view->font());
        if (metrics.horizontalAdvance(text) > available)
            return metrics.elidedText(text, Qt::ElideRight, std::max(available, 0));
        return text;
    }
    case Qt::DecorationRole:
        return m_info->decoration(row, column);
    // Gives the full text, so a cell elided under DisplayRole can still be read by hovering.
    case Qt::ToolTipRole:
        return m_info->displayData(row, column);
    case Qt::TextAlignmentRole:
        return m_info->textAlignment(row, column);
    case Qt::BackgroundRole:
        return m_info->rowBackground(row);
    case Qt::CheckStateRole:
        return m_info->checkState(row, column);
    default:
        return {};
    }
}

bool ItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Text is written under DisplayRole; a call that leaves the role at its EditRole default is
    // refused below.
    if (role == Qt::DisplayRole)
        return m_info->setData(index.row(), index.column(), value);
    if (role != Qt::CheckStateRole)
        return false;
    const AbstractDataInfo* changed = nullptr;
    const bool ok = m_info->setCheckState(index.row(), index.column(), value, &changed);
    if (ok)
        emit checkableChanged(index.row(), index.column(), changed);
    return ok;
}

QVariant ItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole && section < m_info->columnCount())
        return m_info->headerText(section);
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(Qt::AlignLeft | Qt::AlignCenter);
    return {};
}

bool ItemModel::insertRows(int row, int count, const QModelIndex& parent)
{
    // An impossible range is not announced to the views, but the describer still decides the
    // result; a negative count reaches it as 0.
    if (row < 0 || row > m_info->rowCount() || count <= 0)
        return m_info->insertRecords(row, std::max(count, 0));
    // Qt's range is inclusive: 3 rows inserted at row 2 are announced as 2 to 4.
    beginInsertRows(parent, row, row + count - 1);
    const bool ok = m_info->insertRecords(row, count);
    endInsertRows();
    return ok;
}

bool ItemModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // The announced range must name rows that exist.
    const int last = std::min(row + count, m_info->rowCount()) - 1;
    // With 5 rows, removing 4 from row 3 gives last = min(7, 5) - 1 = 4, so rows 3 to 4 are
    // announced. From row 5, last is still 4 and lies before the start, so nothing is announced.
    if (row < 0 || last < row)
        return m_info->removeRecords(row, count);
    beginRemoveRows(parent, row, last);
    const bool ok = m_info->removeRecords(row, count);
    endRemoveRows();
    return ok;
}

Qt::ItemFlags ItemModel::flags(const QModelIndex& index) const
{
    return QAbstractItemModel::flags(index) | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

bool ItemModel::appendRecord(const AbstractDataInfo& record)
{
    const int n = m_info->rowCount();
    beginInsertRows(QModelIndex(), n, n);
    const bool ok = m_info->appendRecord(record);
    endInsertRows();
    return ok;
}

void ItemModel::clearRows()
{
    beginResetModel();
    m_info->clearRecords();
    endResetModel();
}
