#pragma once

#include "KivExport.h"

#include <QDialog>
#include <QPixmap>

#include <functional>

class QLabel;
class QToolButton;
class QWidget;

namespace KIVNS {

// Frameless dialog frame: a title bar with icon, title and buttons above a
// content area. A subclass puts its content into the area from the virtual
// centerWidget, which the frame calls once, after the subclass is built.
class KIV_EXPORT CSkinnedWindow : public QDialog {
    Q_OBJECT
public:
    enum TitleButton { CloseButton = 0x1, MinimizeButton = 0x2, MaximizeButton = 0x4 };

    // Answers a modal run in tests instead of the user; returns the result code.
    using TestHook = std::function<int(CSkinnedWindow&)>;

    explicit CSkinnedWindow(QWidget* parent = nullptr);
    ~CSkinnedWindow() override;

    // Flags of TitleButton; the frame starts with the close button only.
    void setButtonTypes(int flags);
    int buttonTypes() const;
    void setText(const QString& title);
    QString text() const;
    void setIcon(const QPixmap& icon);
    void setIconHidden(bool hidden);
    bool isIconHidden() const;
    // When on (the default), the dialog takes its content's size hint when shown.
    void setAdjustDialogSizeEnable(bool enable);
    bool isAdjustDialogSizeEnabled() const;
    QWidget* contentArea() const;

    int exec() override;
    static void setTestHook(TestHook hook);

signals:
    void onCloseButtonClicked();

protected:
    virtual void centerWidget(QWidget* area);
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void updateButtons();

    QWidget* m_titleBar = nullptr;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QToolButton* m_minButton = nullptr;
    QToolButton* m_maxButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    QWidget* m_area = nullptr;
    int m_buttonTypes = CloseButton;
    bool m_adjustSize = true;
    bool m_contentPlaced = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace KIVNS
