#pragma once

#include "KivExport.h"

#include <QDialog>
#include <QPixmap>

#include <functional>
#include <mutex>

class QLabel;
class QTimer;

namespace KIVNS {

// Hint shown while work runs elsewhere: a picture (rotating on request), a
// text and an optional link. Modal with exec, or non-modal with show.
// closeTip may be called from any thread: it ends a running modal wait, and
// when it comes before the wait, the next wait returns at once. Nothing else
// (Esc, the window's close) ends a modal wait.
class KIV_EXPORT CHintToast : public QDialog {
    Q_OBJECT
public:
    // Called on the GUI thread once the modal wait runs; tests answer the
    // hint from here (closeTip, or nothing and a worker closes it).
    using TestHook = std::function<void(CHintToast&)>;

    explicit CHintToast(QWidget* parent = nullptr);
    ~CHintToast() override;

    void setRotatePixEnable(bool enable);
    bool isRotatePixEnabled() const;
    // A picture path (resource or file); a path that does not load leaves
    // the drawn default picture.
    void setPixmap(const QString& path);
    void setPixmap(const QPixmap& picture);
    void setText(const QString& text);
    QString text() const;
    // The link opens its target (a local file or folder) when clicked.
    void setLinkInfo(const QString& linkText, const QString& target);
    QString linkText() const;
    QString linkTarget() const;
    // Current angle of the rotating picture in degrees.
    int rotationAngle() const;

    // Thread-safe.
    void closeTip();

    int exec() override;
    void reject() override;
    static void setTestHook(TestHook hook);

signals:
    void linkClicked(const QString& target);

protected:
    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void finishTip();
    void fitToTexts();
    void updatePicture();

    QLabel* m_pictureLabel = nullptr;
    QLabel* m_textLabel = nullptr;
    QLabel* m_linkLabel = nullptr;
    QTimer* m_rotateTimer = nullptr;
    QPixmap m_picture;
    QString m_linkText;
    QString m_linkTarget;
    int m_angle = 0;
    bool m_rotate = false;
    bool m_inWait = false;

    std::mutex m_mutex;
    bool m_closePending = false;
};

} // namespace KIVNS
