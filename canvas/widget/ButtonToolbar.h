/*
 * Declares a label that hosts a row of buttons, addressed by index, and republishes their clicks,
 * presses and releases as signals of its own. An owner constructs it, calls initButtons() once,
 * connects to the signals and then picks the buttons it wants. Wanted buttons are shown in the row
 * or offered through the overflow menu, depending on the current size. The static lookups let code
 * connect by index without naming a signal.
 */
#pragma once

#include <QLabel>
#include <QList>
#include <QString>

#include <array>

class QAction;
class QMenu;
class QPushButton;
class QToolButton;

// The row of 19 tool buttons at the top of the image window. It only
// forwards the buttons' signals; the actions behind them belong to the
// window. Buttons that do not fit go into a menu behind a button at the
// right end.
class ButtonToolbar : public QLabel
{
    Q_OBJECT

public:
    // Sizes the arrays below and the description table in the source file, so it must change
    // together with that table.
    static constexpr int kButtonCount = 19;
    using ClickedSignal = void (ButtonToolbar::*)(bool);
    using PlainSignal = void (ButtonToolbar::*)();

    // Creates no buttons; button(), action() and the overflow accessors return null until
    // initButtons().
    explicit ButtonToolbar(QWidget* parent = nullptr);
    ~ButtonToolbar() override;

    void initButtons(int, bool, bool);
    // The button belongs to the given parent and is neither stored nor connected here;
    // initButtons() does both.
    QPushButton* createButton(QWidget* parent, int, const QString& iconPath);
    // Both signals are given as SIGNAL() strings, and the parent must be an object that has
    // parentSignal. The caller owns the returned action.
    QAction* createAction(QWidget* parent, const QString& text, const QString& iconPath, const char* actionSignal,
                          const char* parentSignal);
    void setButtonVisible(int index, bool visible);
    QList<int> visibleButtons() const;
    // Replaces the whole selection: a button whose index is missing from the list is hidden.
    void setVisibleButtons(const QList<int>& indexes);
    // Needed only when size or selection change, and both paths already call it.
    void layoutButtons();
    void releaseButtons(bool, bool);

    QPushButton* button(int index) const;
    QAction* action(int index) const;
    // This pointer and the next stay the toolbar's property and turn null after releaseButtons().
    QToolButton* overflowButton() const { return m_overflowButton; }
    QMenu* overflowMenu() const { return m_overflowMenu; }

    // The clicked, pressed and released signal of each button index (null
    // where a button has none).
    static ClickedSignal clickedSignal(int index);
    static PlainSignal pressedSignal(int index);
    static PlainSignal releasedSignal(int index);

signals:
    // A clicked signal comes from the button or from its menu action, while pressed and released
    // come from the button only. A command chosen in the overflow menu therefore emits no pressed
    // or released signal.
    void LoadImagePushButtonClicked(bool checked = false);
    void LoadImagePushButtonPressed();
    void LoadImagePushButtonReleased();
    void ZoomInPushButtonClicked(bool checked = false);
    void ZoomInPushButtonPressed();
    void ZoomInPushButtonReleased();
    void ZoomOutPushButtonClicked(bool checked = false);
    void ZoomOutPushButtonPressed();
    void ZoomOutPushButtonReleased();
    void ZoomFitPushButtonClicked(bool checked = false);
    void ZoomFitPushButtonPressed();
    void ZoomFitPushButtonReleased();
    void ZoomOrgPushButtonClicked(bool checked = false);
    void ZoomOrgPushButtonPressed();
    void ZoomOrgPushButtonReleased();
    void DrawPointPushButtonClicked(bool checked = false);
    void DrawPointPushButtonPressed();
    void DrawPointPushButtonReleased();
    void DrawLinePushButtonClicked(bool checked = false);
    void DrawLinePushButtonPressed();
    void DrawLinePushButtonReleased();
    void DrawArrowLinePushButtonClicked(bool checked = false);
    void DrawArrowLinePushButtonPressed();
    void DrawArrowLinePushButtonReleased();
    void DrawRectPushButtonClicked(bool checked = false);
    void DrawRectPushButtonPressed();
    void DrawRectPushButtonReleased();
    void DrawRect2PushButtonClicked(bool checked = false);
    void DrawRect2PushButtonPressed();
    void DrawRect2PushButtonReleased();
    void DrawEllipsePushButtonClicked(bool checked = false);
    void DrawEllipsePushButtonPressed();
    void DrawEllipsePushButtonReleased();
    void DrawCirclePushButtonClicked(bool checked = false);
    void DrawCirclePushButtonPressed();
    void DrawCirclePushButtonReleased();
    void DrawAnnularPushButtonClicked(bool checked = false);
    void DrawAnnularPushButtonPressed();
    void DrawAnnularPushButtonReleased();
    void DrawPolygonPushButtonClicked(bool checked = false);
    void DrawPolygonPushButtonPressed();
    void DrawPolygonPushButtonReleased();
    void DrawPolylinePushButtonClicked(bool checked = false);
    void DrawPolylinePushButtonPressed();
    void DrawPolylinePushButtonReleased();
    void DrawAnylinePushButtonClicked(bool checked = false);
    void DrawAnylinePushButtonPressed();
    void DrawAnylinePushButtonReleased();
    void DrawAnyCloselinePushButtonClicked(bool checked = false);
    // Emitted when the button at index 16 is pressed, the one that emits
    // DrawAnyCloselinePushButtonClicked when clicked. That button has no released signal.
    void DrawCrossAnyLineButtonPressed();
    void DrawCrossLineButtonClicked(bool checked = false);
    void DrawCrossLineButtonPressed();
    void DrawCrossLineButtonReleased();
    void DrawArcButtonClicked(bool checked = false);
    void DrawArcButtonPressed();
    void DrawArcButtonReleased();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void translateTexts();

    std::array<QPushButton*, kButtonCount> m_buttons{};
    // Created without a parent, so they live until releaseButtons() deletes them.
    std::array<QAction*, kButtonCount> m_actions{};
    QToolButton* m_overflowButton = nullptr;
    QMenu* m_overflowMenu = nullptr;
    // The wanted state, kept apart from isVisible() because a wanted button may be hidden for lack
    // of room. The constructor fills it.
    std::array<bool, kButtonCount> m_shown;
};
