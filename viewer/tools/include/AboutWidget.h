#pragma once

#include <QDialog>
#include <QPoint>

#include <memory>

class QLabel;
class QPushButton;

// The About box: frameless, with its own title bar that drags it, a soft
// drawn shadow, and deletes itself when closed.
class AboutWidget : public QDialog {
    Q_OBJECT
public:
    explicit AboutWidget(QWidget* parent = nullptr);
    ~AboutWidget() override;

    // Shows the text followed by " (Qt5.9.3)".
    void setVersion(const QString& version);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Form;

    bool m_dragging = false;
    QPoint m_pressGlobalPos;
    QPoint m_windowPos;
    std::unique_ptr<Form> m_form;
};
