/*
 * Turns input into full-screen requests: a double click sends one when the layout query answers 1,
 * and Escape asks to leave.
 */
#include "WndBackgroundWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <utility>

WndBackgroundWidget::WndBackgroundWidget(QWidget* parent)
    : QWidget(parent)
{
}

WndBackgroundWidget::~WndBackgroundWidget() = default;

void WndBackgroundWidget::setLayoutQuery(std::function<int()> query)
{
    m_layoutQuery = std::move(query);
}

void WndBackgroundWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Without a query nothing is emitted. The request is true for a widget with a parent and false
    // without one.
    if (m_layoutQuery && m_layoutQuery() == 1)
        emit fullScreenChanged(parentWidget() != nullptr);
    QWidget::mouseDoubleClickEvent(event);
}

void WndBackgroundWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        emit fullScreenChanged(false);
    QWidget::keyPressEvent(event);
}
