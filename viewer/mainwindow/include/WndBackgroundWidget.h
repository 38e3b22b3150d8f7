#pragma once

#include <QWidget>

#include <functional>

// Background of the view area that hosts the image window. In the single
// layout a double click toggles full screen; Esc always leaves it.
class WndBackgroundWidget : public QWidget {
    Q_OBJECT

public:
    explicit WndBackgroundWidget(QWidget* parent = nullptr);
    ~WndBackgroundWidget() override;

    // Tells the widget how to read the stored view layout.
    void setLayoutQuery(std::function<int()> query);

signals:
    void fullScreenChanged(bool isFull);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<int()> m_layoutQuery;
};
