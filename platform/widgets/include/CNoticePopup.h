#pragma once

#include "KivExport.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace KIVNS {

// Message box: title, plain text, a level picture and two buttons. A press of
// either button emits buttonPress and ends the box; exec returns the button.
class KIV_EXPORT CNoticePopup : public QDialog {
    Q_OBJECT
public:
    enum ButtonType { Button0 = 0, Button1 = 1 };
    Q_ENUM(ButtonType)
    // Levels: 0 information, 1 question, 2 warning, 3 error.
    enum Level { Information = 0, Question = 1, Warning = 2, Error = 3 };

    // Answers a modal run in tests: returns the button to press, or -1 to close.
    using TestHook = std::function<int(CNoticePopup&)>;

    CNoticePopup(const QString& title, const QString& text, int level, QWidget* parent = nullptr);
    ~CNoticePopup() override;

    void setButtonText(int button, const QString& text);
    void setButtonHidden(int button, bool hidden);
    QString buttonText(int button) const;
    bool isButtonHidden(int button) const;
    QString title() const;
    QString text() const;
    // A long list below the text, read-only and scrolled within a bounded
    // height, so that the text above it is always seen whole; hidden while
    // empty.
    void setDetailText(const QString& text);
    QString detailText() const;
    int level() const;
    // Presses a button as a click would.
    void pressButton(int button);

    // Returns the pressed button, or -1 when the box was closed otherwise.
    int exec() override;
    // Esc and the window's close end the box without a button: result -1.
    void reject() override;
    static void setTestHook(TestHook hook);

signals:
    void buttonPress(KIVNS::CNoticePopup::ButtonType button);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPushButton* button(int index) const;

    QLabel* m_titleLabel = nullptr;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_textLabel = nullptr;
    QPlainTextEdit* m_detailText = nullptr;
    QPushButton* m_buttons[2] = {nullptr, nullptr};
    int m_level = 0;
};

} // namespace KIVNS
