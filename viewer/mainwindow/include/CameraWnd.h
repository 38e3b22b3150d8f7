#pragma once

#include <QWidget>

class QGridLayout;
class WndBackgroundWidget;
namespace KIVNS {
class KivViewerImageWnd;
}

// The view area: one background widget hosting the image window, which
// draws every view cell of the stored layout itself.
class CameraWnd : public QWidget {
    Q_OBJECT

public:
    explicit CameraWnd(QWidget* parent = nullptr);
    ~CameraWnd() override;

    WndBackgroundWidget* backgroundWidget() const { return m_background; }
    KIVNS::KivViewerImageWnd* imageWnd() const { return m_imageWnd; }
    // Puts the background widget back into its cell after full screen.
    void restoreBackground();

private:
    QGridLayout* m_gridLayout = nullptr;
    WndBackgroundWidget* m_background = nullptr;
    KIVNS::KivViewerImageWnd* m_imageWnd = nullptr;
};
