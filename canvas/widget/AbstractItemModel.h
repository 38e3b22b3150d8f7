#pragma once

#include <QAbstractItemModel>

// Base of the checkable row models.
class AbstractItemModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit AbstractItemModel(QObject* parent = nullptr);
    ~AbstractItemModel() override;
};
