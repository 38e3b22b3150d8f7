#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>

struct AbstractDataInfo;

// Describes the rows of a checkable row model: counts, cell texts, check
// states, colours and alignment. The model asks it for everything it shows.
class AbstractItemModelInfo
{
public:
    AbstractItemModelInfo() = default;
    virtual ~AbstractItemModelInfo() = default;
    AbstractItemModelInfo(const AbstractItemModelInfo&) = delete;
    AbstractItemModelInfo& operator=(const AbstractItemModelInfo&) = delete;

    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual QVariant displayData(int row, int column) const = 0;
    virtual QVariant editData(int row, int column) const = 0;
    virtual bool setData(int row, int column, const QVariant& value) = 0;
    // The record argument must be of the describer's record type.
    virtual bool setRecord(int row, const AbstractDataInfo& record) = 0;
    virtual bool setCheckState(int row, int column, const QVariant& value, const AbstractDataInfo** changed) = 0;
    // Takes ownership of the record.
    virtual bool insertRecord(int row, AbstractDataInfo* record) = 0;
    virtual bool appendRecord(const AbstractDataInfo& record) = 0;
    virtual bool appendRecords(int count) = 0;
    virtual bool appendCopies(int count, const AbstractDataInfo& record) = 0;
    virtual bool insertRecords(int row, int count) = 0;
    virtual bool removeRecords(int row, int count) = 0;
    virtual bool clearRecords() = 0;
    virtual QStringList headerLabels() const = 0;
    virtual QString headerText(int section) const;
    virtual QColor rowBackground(int row) const = 0;
    virtual QVariant decoration(int row, int column) const;
    virtual QVariant textAlignment(int row, int column) const;
    virtual QVariant checkState(int row, int column) const;
    virtual bool isCellEnabled(int row, int column) const = 0;

    int type() const { return m_type; }
    void setType(int type) { m_type = type; }

private:
    int m_type = 0;
};
