/*
 * Builds a row of icon buttons from one table and turns their clicks into signals of the toolbar.
 * Each table entry also yields a menu action wired to the same clicked signal, so a command works
 * alike from the row or from the overflow menu. initButtons() must run before the buttons exist;
 * from then on layoutButtons() decides, at each resize or visibility change, what fits in the row
 * and what moves to the menu. m_shown keeps which buttons are wanted, apart from whether they fit.
 * releaseButtons() undoes initButtons() and also runs from the destructor.
 */
#include "ButtonToolbar.h"

#include "CanvasResources.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

namespace {

// One button's description. The clicked signal is held twice: as a signature string for the
// string-based connect of the action, and as a member pointer for the button.
struct ButtonSpec {
    const char* icon;
    const char* text;
    const char* clickedSignature;
    ButtonToolbar::ClickedSignal clicked;
    ButtonToolbar::PlainSignal pressed;
    ButtonToolbar::PlainSignal released;
};

// The position in this table is the button index used throughout the class, so moving an entry
// changes what callers get for an index. The signature strings are matched at run time only;
// renaming a signal means changing its string here too. Entry 16 has no released signal.
const ButtonSpec kButtons[ButtonToolbar::kButtonCount] = {
    {"open.png", "Load image.", SIGNAL(LoadImagePushButtonClicked(bool)), &ButtonToolbar::LoadImagePushButtonClicked, &ButtonToolbar::LoadImagePushButtonPressed, &ButtonToolbar::LoadImagePushButtonReleased},
    {"zoom in.png", "Zoom In.", SIGNAL(ZoomInPushButtonClicked(bool)), &ButtonToolbar::ZoomInPushButtonClicked, &ButtonToolbar::ZoomInPushButtonPressed, &ButtonToolbar::ZoomInPushButtonReleased},
    {"zoom out.png", "Zoom Out.", SIGNAL(ZoomOutPushButtonClicked(bool)), &ButtonToolbar::ZoomOutPushButtonClicked, &ButtonToolbar::ZoomOutPushButtonPressed, &ButtonToolbar::ZoomOutPushButtonReleased},
    {"zoom fit.png", "Zoom Fit.", SIGNAL(ZoomFitPushButtonClicked(bool)), &ButtonToolbar::ZoomFitPushButtonClicked, &ButtonToolbar::ZoomFitPushButtonPressed, &ButtonToolbar::ZoomFitPushButtonReleased},
    {"zoom 11.png", "Zoom Original.", SIGNAL(ZoomOrgPushButtonClicked(bool)), &ButtonToolbar::ZoomOrgPushButtonClicked, &ButtonToolbar::ZoomOrgPushButtonPressed, &ButtonToolbar::ZoomOrgPushButtonReleased},
    {"point.png", "Draw Point.", SIGNAL(DrawPointPushButtonClicked(bool)), &ButtonToolbar::DrawPointPushButtonClicked, &ButtonToolbar::DrawPointPushButtonPressed, &ButtonToolbar::DrawPointPushButtonReleased},
    {"line.png", "Draw Line.", SIGNAL(DrawLinePushButtonClicked(bool)), &ButtonToolbar::DrawLinePushButtonClicked, &ButtonToolbar::DrawLinePushButtonPressed, &ButtonToolbar::DrawLinePushButtonReleased},
    {"arrowline.png", "Draw Arrow Line.", SIGNAL(DrawArrowLinePushButtonClicked(bool)), &ButtonToolbar::DrawArrowLinePushButtonClicked, &ButtonToolbar::DrawArrowLinePushButtonPressed, &ButtonToolbar::DrawArrowLinePushButtonReleased},
    {"rectangle.png", "Draw Rect.", SIGNAL(DrawRectPushButtonClicked(bool)), &ButtonToolbar::DrawRectPushButtonClicked, &ButtonToolbar::DrawRectPushButtonPressed, &ButtonToolbar::DrawRectPushButtonReleased},
    {"rectangle2.png", "Draw Rotate Rect.", SIGNAL(DrawRect2PushButtonClicked(bool)), &ButtonToolbar::DrawRect2PushButtonClicked, &ButtonToolbar::DrawRect2PushButtonPressed, &ButtonToolbar::DrawRect2PushButtonReleased},
    {"Oval.png", "Draw Ellipse.", SIGNAL(DrawEllipsePushButtonClicked(bool)), &ButtonToolbar::DrawEllipsePushButtonClicked, &ButtonToolbar::DrawEllipsePushButtonPressed, &ButtonToolbar::DrawEllipsePushButtonReleased},
    {"Circle.png", "Draw Circle.", SIGNAL(DrawCirclePushButtonClicked(bool)), &ButtonToolbar::DrawCirclePushButtonClicked, &ButtonToolbar::DrawCirclePushButtonPressed, &ButtonToolbar::DrawCirclePushButtonReleased},
    {"Bicyclic.png", "Draw Torus.", SIGNAL(DrawAnnularPushButtonClicked(bool)), &ButtonToolbar::DrawAnnularPushButtonClicked, &ButtonToolbar::DrawAnnularPushButtonPressed, &ButtonToolbar::DrawAnnularPushButtonReleased},
    {"polygon.png", "Draw Polygon.", SIGNAL(DrawPolygonPushButtonClicked(bool)), &ButtonToolbar::DrawPolygonPushButtonClicked, &ButtonToolbar::DrawPolygonPushButtonPressed, &ButtonToolbar::DrawPolygonPushButtonReleased},
    {"polyline.png", "Draw Polyline.", SIGNAL(DrawPolylinePushButtonClicked(bool)), &ButtonToolbar::DrawPolylinePushButtonClicked, &ButtonToolbar::DrawPolylinePushButtonPressed, &ButtonToolbar::DrawPolylinePushButtonReleased},
    {"anyshape.png", "Draw Anyline.", SIGNAL(DrawAnylinePushButtonClicked(bool)), &ButtonToolbar::DrawAnylinePushButtonClicked, &ButtonToolbar::DrawAnylinePushButtonPressed, &ButtonToolbar::DrawAnylinePushButtonReleased},
    {"anycloseshape.png", "Draw Close Anyline.", SIGNAL(DrawAnyCloselinePushButtonClicked(bool)), &ButtonToolbar::DrawAnyCloselinePushButtonClicked, &ButtonToolbar::DrawCrossAnyLineButtonPressed, nullptr},
    {"crossNormal.png", "Draw CrossLine.", SIGNAL(DrawCrossLineButtonClicked(bool)), &ButtonToolbar::DrawCrossLineButtonClicked, &ButtonToolbar::DrawCrossLineButtonPressed, &ButtonToolbar::DrawCrossLineButtonReleased},
    {"arcshape.png", "Draw Arc.", SIGNAL(DrawArcButtonClicked(bool)), &ButtonToolbar::DrawArcButtonClicked, &ButtonToolbar::DrawArcButtonPressed, &ButtonToolbar::DrawArcButtonReleased}};

// Both %1 marks receive the same icon path from a single arg() call. The pressed state moves the
// one-pixel margin from left to right, which shifts the icon by a pixel as feedback.
const char* const kButtonStyle =
    "QPushButton, QPushButton:hover{background-image: url(%1);     border: 0px solid #F0F0F0;     "
    "background-repeat: no-repeat;background-position:left center;border-image:none;min-height: 30px;min-width: "
    "30px;border-style: none;border-color: transparent;color: black;margin-left:1px;margin-right:0px;}"
    "QPushButton:pressed,QPushButton:checked{background-image: url(%1);     background-repeat: "
    "no-repeat;background-position:left center;border: 0px solid #F0F0F0;     min-height: 30px;border-image:none;"
    "min-width: 30px;border-style: none;margin-left:0px;margin-right:1px;border-color: transparent;color: black;}";

const char* const kOverflowStyle =
    "QToolButton{background-image: url(:/Resources/ToolButtonIcon/left.png);     background-repeat: "
    "no-repeat;background-position:left center;border: 0px solid #F0F0F0;     min-height: 30px;border-image:none;"
    "min-width: 30px;}QToolButton::menu-indicator{image:None;};";

// These paths resolve only after initCanvasResources() has registered the icons.
QString iconPath(int index) { return QStringLiteral(":/Resources/ToolButtonIcon/") + QLatin1String(kButtons[index].icon); }

// Texts of the drawing buttons up to 16 belong to the shared context.
QString buttonText(int index)
{
    return QCoreApplication::translate(index <= 16 ? "QObject" : "ButtonToolbar", kButtons[index].text);
}

} // namespace

ButtonToolbar::ButtonToolbar(QWidget* parent)
    : QLabel(parent)
{
    // Must come before an icon is loaded, which happens in initButtons().
    initCanvasResources();
    // The array has no initial values of its own; from here each button counts as wanted until
    // setButtonVisible() says otherwise.
    m_shown.fill(true);
}

ButtonToolbar::~ButtonToolbar() { releaseButtons(true, true); }

// This lookup and the two below do not check the index; it must lie in 0 to kButtonCount - 1.
ButtonToolbar::ClickedSignal ButtonToolbar::clickedSignal(int index) { return kButtons[index].clicked; }
ButtonToolbar::PlainSignal ButtonToolbar::pressedSignal(int index) { return kButtons[index].pressed; }
ButtonToolbar::PlainSignal ButtonToolbar::releasedSignal(int index) { return kButtons[index].released; }

// Creates actions, buttons and the overflow menu but gives no positions; the next resize or
// visibility change does that. Call it once, or again only after releaseButtons(), because it
// overwrites the stored pointers without deleting what they point to. The three arguments are
// ignored.
void ButtonToolbar::initButtons(int, bool, bool)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    for (int i = 0; i < kButtonCount; ++i)
        m_actions[i] = createAction(this, buttonText(i), iconPath(i), SIGNAL(triggered(bool)),
                                    kButtons[i].clickedSignature);
    for (int i = 0; i < kButtonCount; ++i) {
        m_buttons[i] = createButton(this, i, iconPath(i));
        m_buttons[i]->setToolTip(buttonText(i));
        connect(m_buttons[i], &QPushButton::clicked, this, kButtons[i].clicked);
        connect(m_buttons[i], &QPushButton::pressed, this, kButtons[i].pressed, Qt::UniqueConnection);
        // Index 16 has a null released pointer, which cannot be connected.
        if (kButtons[i].released)
            connect(m_buttons[i], &QPushButton::released, this, kButtons[i].released);
    }
    // Created after the buttons on purpose of order: layoutButtons() takes a non-null overflow
    // button as the sign that the buttons exist.
    m_overflowButton = new QToolButton(this);
    m_overflowButton->setStyleSheet(QLatin1String(kOverflowStyle));
    m_overflowButton->hide();
    // The menu has no parent, and setMenu() does not take ownership, so releaseButtons() has to
    // delete it.
    m_overflowMenu = new QMenu();
    m_overflowButton->setMenu(m_overflowMenu);
    m_overflowButton->setPopupMode(QToolButton::InstantPopup);
}

QPushButton* ButtonToolbar::createButton(QWidget* parent, int, const QString& path)
{
    auto* button = new QPushButton(QString(), parent);
    button->setStyleSheet(QString::fromLatin1(kButtonStyle).arg(path));
    button->setFlat(true);
    // The button takes focus by a click but is left out of the Tab order.
    button->setFocusPolicy(Qt::ClickFocus);
    return button;
}

QAction* ButtonToolbar::createAction(QWidget* parent, const QString& text, const QString& path,
                                     const char* actionSignal, const char* parentSignal)
{
    // The action gets no parent, so the caller owns it. That also lets it survive QMenu::clear(),
    // which deletes actions the menu owns.
    auto* action = new QAction(QIcon(QPixmap(path)), text, nullptr);
    // Connects signal to signal: triggering the action makes the parent emit parentSignal with the
    // same bool.
    connect(action, actionSignal, parent, parentSignal);
    return action;
}

QPushButton* ButtonToolbar::button(int index) const
{
    // Also null for a valid index before initButtons() and after releaseButtons().
    return index >= 0 && index < kButtonCount ? m_buttons[index] : nullptr;
}

QAction* ButtonToolbar::action(int index) const
{
    return index >= 0 && index < kButtonCount ? m_actions[index] : nullptr;
}

void ButtonToolbar::setButtonVisible(int index, bool visible)
{
    // Before initButtons() the call is dropped, and the wish is not remembered in m_shown.
    if (index < 0 || index >= kButtonCount || !m_buttons[index])
        return;
    m_buttons[index]->setVisible(visible);
    m_shown[index] = visible;
    // The layout has the last word: a button made visible just above is hidden again if it does
    // not fit, and its action goes to the menu.
    layoutButtons();
}

QList<int> ButtonToolbar::visibleButtons() const
{
    QList<int> indexes;
    for (int i = 0; i < kButtonCount; ++i) {
        // isVisible() is true only while the toolbar itself is on screen, and buttons moved to the
        // overflow menu are not listed. The result can therefore be shorter than the set given to
        // setVisibleButtons().
        if (m_buttons[i] && m_buttons[i]->isVisible())
            indexes.append(i);
    }
    return indexes;
}

void ButtonToolbar::setVisibleButtons(const QList<int>& indexes)
{
    for (int i = 0; i < kButtonCount; ++i)
        setButtonVisible(i, false);
    // The order of the list does not matter, since the row follows the table. Duplicates change
    // nothing and indexes out of range are skipped.
    for (int index : indexes)
        setButtonVisible(index, true);
}

void ButtonToolbar::layoutButtons()
{
    // Resize events can arrive before initButtons(), when the button pointers are still null.
    if (!m_overflowButton)
        return;
    const int s = height() - 2;
    const int w = width();
    const double h2 = height() / 2;
    // Start from an empty row and menu, so that a button moving into the menu does not stay on
    // screen as well.
    for (QPushButton* button : m_buttons)
        button->hide();
    m_overflowMenu->clear();
    int k = 0;
    int stoppedAt = -1;
    for (int i = 0; i < kButtonCount; ++i) {
        if (!m_shown[i])
            continue;
        // Room for the half-width overflow button is reserved even if it is not needed. With
        // height 32 and width 200, s is 30 and h2 is 16: button k = 5 needs 198 and fits, k = 6
        // needs 228 and stops the row after six buttons.
        if (k * s + s + h2 + 2.0 > w) {
            stoppedAt = i;
            break;
        }
        m_buttons[i]->setGeometry(k * s, 1, s, s - 3);
        m_buttons[i]->show();
        ++k;
    }
    if (stoppedAt < 0) {
        m_overflowButton->hide();
        return;
    }
    // In the same example it starts at 182, just right of the last button, which ends at 180.
    m_overflowButton->setGeometry(static_cast<int>(w - h2 - 2.0), 1, static_cast<int>(h2), s - 3);
    m_overflowButton->show();
    for (int i = stoppedAt; i < kButtonCount; ++i) {
        // From the first button that did not fit, the wanted ones continue in the menu in table
        // order; unwanted ones appear in neither place.
        if (m_shown[i])
            m_overflowMenu->addAction(m_actions[i]);
    }
}

// Deletes what initButtons() made and clears the pointers, so a second call does nothing and
// initButtons() may follow. Both arguments are ignored.
void ButtonToolbar::releaseButtons(bool, bool)
{
    delete m_overflowMenu;
    m_overflowMenu = nullptr;
    delete m_overflowButton;
    m_overflowButton = nullptr;
    for (int i = 0; i < kButtonCount; ++i) {
        delete m_buttons[i];
        m_buttons[i] = nullptr;
        delete m_actions[i];
        m_actions[i] = nullptr;
    }
}

void ButtonToolbar::translateTexts()
{
    for (int i = 0; i < kButtonCount; ++i) {
        // The pointers are null if the language changes before initButtons().
        if (m_buttons[i])
            m_buttons[i]->setToolTip(buttonText(i));
        if (m_actions[i])
            m_actions[i]->setText(buttonText(i));
    }
}

void ButtonToolbar::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // The button size comes from the height and the number that fit from the width, so a change of
    // either needs a new layout.
    layoutButtons();
}

void ButtonToolbar::changeEvent(QEvent* event)
{
    // Qt sends this event when a translator is installed or removed, so tool tips and menu texts
    // follow at run time.
    if (event->type() == QEvent::LanguageChange)
        translateTexts();
}
