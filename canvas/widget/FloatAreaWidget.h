#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// A transparent strip of zoom buttons floating over the top-left corner of
// the image view. Mouse moves pass through to the widget underneath, so the
// view keeps its mouse readout while the cursor is over the strip.
class FloatAreaWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FloatAreaWidget(QWidget* parent = nullptr);

    void setTipText(const QString& text);
    void setIntoBtnVisible(bool visible);

    QToolButton* floatBtn() const { return m_floatBtn; }
    QToolButton* intoBtn() const { return m_intoBtn; }
    QToolButton* zoominBtn() const { return m_zoominBtn; }
    QToolButton* zoomoutBtn() const { return m_zoomoutBtn; }
    QToolButton* adaptBtn() const { return m_adaptBtn; }
    QToolButton* picturesizeBtn() const { return m_picturesizeBtn; }
    QLabel* tipLabel() const { return m_tipLabel; }

signals:
    void floatBtnClicked(bool checked);
    void intoBtnClicked(bool checked);
    void zoomInClicked(bool checked);
    void zoomOutClicked(bool checked);
    void adaptClicked(bool checked);
    void fitClicked(bool checked);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QToolButton* m_floatBtn;
    QToolButton* m_intoBtn;
    QToolButton* m_zoominBtn;
    QToolButton* m_zoomoutBtn;
    QToolButton* m_adaptBtn;
    QToolButton* m_picturesizeBtn;
    QLabel* m_tipLabel;
};
