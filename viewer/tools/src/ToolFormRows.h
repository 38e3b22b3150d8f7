#pragma once

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLatin1String>
#include <QWidget>

// Pieces the forms of the tool dialogs are built from, so that they line up
// alike in every dialog.
namespace ToolFormRows {

inline QGridLayout* formGrid(QWidget* parent)
{
    auto* layout = new QGridLayout(parent);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    return layout;
}

// One width for the labels, so that the fields beside them start together.
inline QLabel* fixedLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFixedWidth(150);
    return label;
}

inline QHBoxLayout* comboRow(QWidget* parent, const char* labelName, QLabel*& label, const char* comboName,
                             QComboBox*& combo)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    label = fixedLabel(parent, labelName);
    combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(comboName));
    combo->setMinimumHeight(28);
    row->addWidget(label);
    row->addWidget(combo);
    return row;
}

} // namespace ToolFormRows
