#pragma once

#include <QLabel>

// The label that hosts the preview image window of the resample dialog.
class QtShowImgWnd : public QLabel {
    Q_OBJECT
public:
    explicit QtShowImgWnd(QWidget* parent = nullptr);
    ~QtShowImgWnd() override;

    // -1 before the window exists, 0 once the dialog destroyed it.
    long long handle() const { return m_handle; }
    void setHandle(long long handle) { m_handle = handle; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    long long m_handle = -1;
};
