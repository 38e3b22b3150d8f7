/*
 * Gives the row model base its constructor and out-of-line destructor.
 */
#include "AbstractItemModel.h"

AbstractItemModel::AbstractItemModel(QObject* parent) : QAbstractItemModel(parent) {}
AbstractItemModel::~AbstractItemModel() = default;
