/*
 * Keeps a vector of individually owned records and answers a row model's questions from it. Reads
 * and edits check the row and column first, then pass the column on to the record, which holds the
 * cell logic. Calls that take a record through the base type cast it to T and refuse another type,
 * so the vector holds T objects only. Nothing here notifies a view; callers learn the outcome from
 * the return value.
 */
#pragma once

#include "AbstractItemModelInfo.h"

#include <algorithm>
#include <memory>
#include <vector>

// A describer over owned records of type T, shown in one column. T provides
// data, setData, setCheck, checkState and assign for its columns.
template <typename T>
class AbstractTemItemModelInfo : public AbstractItemModelInfo
{
public:
    int rowCount() const override { return static_cast<int>(m_records.size()); }
    int columnCount() const override { return 1; }

    QVariant displayData(int row, int column) const override
    {
        return cellOk(row, column) ? m_records[row]->data(column) : QVariant();
    }

    QVariant editData(int row, int column) const override { return displayData(row, column); }

    bool setData(int row, int column, const QVariant& value) override
    {
        return cellOk(row, column) && m_records[row]->setData(column, value);
    }

    bool setRecord(int row, const AbstractDataInfo& record) override
    {
        // The cast comes first because assign needs a T; a record of another type leaves the row
        // unchanged.
        const T* typed = dynamic_cast<const T*>(&record);
        if (!typed || !rowOk(row))
            return false;
        m_records[row]->assign(*typed);
        return true;
    }

    bool setCheckState(int row, int column, const QVariant& value, const AbstractDataInfo** changed) override
    {
        if (!cellOk(row, column))
            return false;
        // The record is reported before the change is tried, so *changed is set even if setCheck
        // then returns false. A rejected cell leaves it untouched.
        if (changed)
            *changed = m_records[row].get();
        return m_records[row]->setCheck(column, value);
    }

    bool insertRecord(int row, AbstractDataInfo* record) override
    {
        // Ownership is taken before the checks, so a record of the wrong type or with a bad row is
        // deleted, not leaked. A row equal to rowCount() appends.
        std::unique_ptr<AbstractDataInfo> owned(record);
        T* typed = dynamic_cast<T*>(record);
        if (!typed || row < 0 || row > rowCount())
            return false;
        owned.release();
        m_records.emplace(m_records.begin() + row, typed);
        return true;
    }

    bool appendRecord(const AbstractDataInfo& record) override { return appendCopies(1, record); }

    bool appendRecords(int count) override
    {
        // A zero or negative count adds nothing and still reports success.
        for (int i = 0; i < count; ++i)
            m_records.push_back(std::make_unique<T>());
        return true;
    }

    bool appendCopies(int count, const AbstractDataInfo& record) override
    {
        const T* typed = dynamic_cast<const T*>(&record);
        if (!typed)
            return false;
        for (int i = 0; i < count; ++i)
            m_records.push_back(std::make_unique<T>(*typed));
        return true;
    }

    bool insertRecords(int row, int count) override
    {
        if (row < 0 || row > rowCount())
            return false;
        for (int i = 0; i < count; ++i)
            m_records.emplace(m_records.begin() + row + i, std::make_unique<T>());
        return true;
    }

    bool removeRecords(int row, int count) override
    {
        if (row < 0 || row > rowCount())
            return false;
        // The range is cut to the rows that exist: with 5 records, row 3 and count 10 give end 5,
        // so rows 3 and 4 go. A negative count removes nothing.
        const int end = std::min(row + std::max(count, 0), rowCount());
        m_records.erase(m_records.begin() + row, m_records.begin() + end);
        return true;
    }

    bool clearRecords() override
    {
        m_records.clear();
        return true;
    }

    QStringList headerLabels() const override { return {}; }

    QVariant checkState(int row, int column) const override
    {
        return cellOk(row, column) ? m_records[row]->checkState(column) : QVariant();
    }

    bool isCellEnabled(int, int) const override { return true; }

    const T* record(int row) const { return rowOk(row) ? m_records[row].get() : nullptr; }

protected:
    bool rowOk(int row) const { return row >= 0 && row < rowCount(); }
    // Accepts columns 0 and 1, one more than columnCount() reports.
    bool cellOk(int row, int column) const { return rowOk(row) && column >= 0 && column < 2; }

    // Each record has its own allocation, so a pointer from record() survives growth of the vector
    // and ends with the removal of that record.
    std::vector<std::unique_ptr<T>> m_records;
};
