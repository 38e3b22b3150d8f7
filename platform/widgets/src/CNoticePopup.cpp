/*
 * Shows a frameless message with a title, an icon and colour chosen by level, an optional detail
 * box and two buttons. A click, or the answer of a test hook, goes through pressButton(), which
 * emits buttonPress and then closes with the button's index, so exec() returns 0 or 1; leaving by
 * reject() gives -1. Methods that take an index look it up through button(), so an index other
 * than 0 or 1 changes nothing.
 */
#include "CNoticePopup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace KIVNS {

namespace {

constexpr int kDetailLines = 10;

CNoticePopup::TestHook& testHookSlot()
{
    static CNoticePopup::TestHook hook;
    return hook;
}

QColor levelColor(int level)
{
    // A level without its own case gets the green of the default branch; levelPicture() likewise
    // falls back to the "i" sign.
    switch (level) {
    case CNoticePopup::Question: return QColor(0x2D, 0x8C, 0xF0);
    case CNoticePopup::Warning: return QColor(0xF0, 0xA0, 0x20);
    case CNoticePopup::Error: return QColor(0xD9, 0x38, 0x3A);
    default: return QColor(0x4B, 0xD2, 0x95);
    }
}

QPixmap levelPicture(int level)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(levelColor(level));
    p.drawEllipse(QRectF(1, 1, 30, 30));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    switch (level) {
    case CNoticePopup::Error:
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
        break;
    case CNoticePopup::Warning:
        p.drawLine(QPointF(16, 8), QPointF(16, 18));
        // With a round-capped pen 3 wide, a single point comes out as a dot.
        p.drawPoint(QPointF(16, 24));
        break;
    // The braces give the QFont its own scope; without them the jump to the default label would
    // cross its initialisation and not compile.
    case CNoticePopup::Question: {
        QFont f = p.font();
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    default:
        p.drawPoint(QPointF(16, 9));
        p.drawLine(QPointF(16, 15), QPointF(16, 24));
        break;
    }
    return pm;
}

} // namespace

CNoticePopup::CNoticePopup(const QString& title, const QString& text, int level, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_level(level)
{
    setWindowTitle(title);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(12);

    m_titleLabel = new QLabel(title, this);
    m_titleLabel->setObjectName(QStringLiteral("lbNoticeTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont tf = m_titleLabel->font();
    tf.setBold(true);
    m_titleLabel->setFont(tf);

    auto* body = new QHBoxLayout;
    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("lbNoticeIcon"));
    m_iconLabel->setPixmap(levelPicture(level));
    m_iconLabel->setAlignment(Qt::AlignTop);
    m_textLabel = new QLabel(text, this);
    m_textLabel->setObjectName(QStringLiteral("lbNoticeText"));
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setWordWrap(true);
    m_textLabel->setMinimumWidth(260);
    m_textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(m_iconLabel, 0, Qt::AlignTop);
    body->addWidget(m_textLabel, 1);

    m_detailText = new QPlainTextEdit(this);
    m_detailText->setObjectName(QStringLiteral("txtNoticeDetail"));
    m_detailText->setReadOnly(true);
    m_detailText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Room for ten lines plus the frame and the document margin on both sides: a line spacing of
    // 16, a frame of 1 and a margin of 4 give 160 + 2 + 8 = 170. Longer details scroll.
    m_detailText->setMaximumHeight(m_detailText->fontMetrics().lineSpacing() * kDetailLines +
                                   2 * m_detailText->frameWidth() +
                                   static_cast<int>(2 * m_detailText->document()->documentMargin()));
    // Stays hidden until setDetailText() gets a text that is not empty.
    m_detailText->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const char* names[2] = {"btnNotice0", "btnNotice1"};
    const QString texts[2] = {tr("Confirm"), tr("Cancel")};
    for (int i = 0; i < 2; ++i) {
        m_buttons[i] = new QPushButton(texts[i], this);
        m_buttons[i]->setObjectName(QString::fromLatin1(names[i]));
        m_buttons[i]->setMinimumSize(76, 30);
        buttons->addWidget(m_buttons[i]);
        // The index is captured by value, since i is gone when the click comes. The same number
        // serves as ButtonType and as the dialog's result.
        connect(m_buttons[i], &QPushButton::clicked, this, [this, i] { pressButton(i); });
    }
    m_buttons[0]->setDefault(true);

    outer->addWidget(m_titleLabel);
    outer->addLayout(body, 1);
    outer->addWidget(m_detailText);
    outer->addLayout(buttons);
}

CNoticePopup::~CNoticePopup() = default;

QPushButton* CNoticePopup::button(int index) const
{
    return (index == 0 || index == 1) ? m_buttons[index] : nullptr;
}

void CNoticePopup::setButtonText(int index, const QString& text)
{
    if (QPushButton* b = button(index))
        b->setText(text);
}

void CNoticePopup::setButtonHidden(int index, bool hidden)
{
    if (QPushButton* b = button(index))
        b->setHidden(hidden);
}

QString CNoticePopup::buttonText(int index) const
{
    const QPushButton* b = button(index);
    return b ? b->text() : QString();
}

bool CNoticePopup::isButtonHidden(int index) const
{
    const QPushButton* b = button(index);
    // A button that does not exist counts as hidden. isHidden() tells whether the button itself
    // was hidden, so the answer holds before the popup is shown, when isVisible() would be false
    // for both.
    return !b || b->isHidden();
}

QString CNoticePopup::title() const
{
    return m_titleLabel->text();
}

QString CNoticePopup::text() const
{
    return m_textLabel->text();
}

void CNoticePopup::setDetailText(const QString& text)
{
    m_detailText->setPlainText(text);
    m_detailText->setVisible(!text.isEmpty());
}

QString CNoticePopup::detailText() const
{
    return m_detailText->toPlainText();
}

int CNoticePopup::level() const
{
    return m_level;
}

void CNoticePopup::pressButton(int index)
{
    if (!button(index))
        return;
    // Emitted before done(), so directly connected receivers run while the popup is still open and
    // its result not yet set.
    emit buttonPress(static_cast<ButtonType>(index));
    done(index);
}

int CNoticePopup::exec()
{
    // With a hook set no event loop is entered: the popup is shown, the hook gives the index to
    // press, and an index that is invalid or belongs to a hidden button ends in -1, as reject()
    // does.
    if (const TestHook& hook = testHookSlot()) {
        show();
        const int answer = hook(*this);
        if (button(answer) && !isButtonHidden(answer))
            pressButton(answer);
        else
            done(-1);
        return result();
    }
    return QDialog::exec();
}

void CNoticePopup::reject()
{
    // QDialog's own reject() would end with 0, which here means that the first button was pressed;
    // -1 keeps the two apart.
    done(-1);
}

void CNoticePopup::setTestHook(TestHook hook)
{
    testHookSlot() = std::move(hook);
}

void CNoticePopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.fillRect(QRect(0, 0, width(), 4), levelColor(m_level));
    p.setPen(QColor(0x37, 0x38, 0x3A));
    // The outline is drawn one pixel beyond the rectangle's width and height, so without the -1
    // the right and bottom edges would fall outside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace KIVNS
