#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;

// Tool button of the command tool bar: a picture above a text on a flat
// background that follows the pointer, with an optional pull-down arrow.
class CToolWidget : public QWidget {
    Q_OBJECT

public:
    CToolWidget(const QPixmap& pixmap, const QString& text);
    ~CToolWidget() override;

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setArrowVisible(bool visible);
    bool isArrowVisible() const;
    QColor currentColor() const { return m_currentColor; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Form;
    std::unique_ptr<Form> m_form;
    QPixmap m_pixmap;
    QString m_text;
    QColor m_hoverColor{216, 216, 216, 153};
    QColor m_pressColor{216, 216, 216, 255};
    QColor m_currentColor{240, 240, 240, 255};
    QColor m_normalColor{240, 240, 240, 255};
    bool m_pressed = false;
};
