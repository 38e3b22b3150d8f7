/*
 * Shows a small frameless hint with a picture, a text and an optional link, either as a plain
 * window or as a wait through exec() that work elsewhere ends with closeTip(). closeTip() may run
 * on a worker thread: it sets m_closePending under m_mutex and queues finishTip(), which ends the
 * wait or hides the window on the dialog's own thread. exec() takes up a pending close before it
 * waits, so work that finishes early does not leave the dialog hanging. While m_inWait is set,
 * reject() and closeEvent() refuse the user's attempts to close. Show and hide events start and
 * stop the spinner's timer.
 */
#include "CHintToast.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace KIVNS {

namespace {

constexpr int kPictureSize = 40;
// A text narrower than this shows on one line; a wider one wraps here.
constexpr int kMinTextWidth = 180;
constexpr int kMaxTextWidth = 420;

CHintToast::TestHook& testHookSlot()
{
    // One hook serves every toast; as a function-local static it is built on first use, whatever
    // order other globals are set up in.
    static CHintToast::TestHook hook;
    return hook;
}

// Twelve spokes fading round the circle: rotated, it reads as a spinner.
QPixmap spinnerPicture()
{
    QPixmap pm(kPictureSize, kPictureSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(kPictureSize / 2.0, kPictureSize / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor c(0x4B, 0xD2, 0x95);
        // Alpha rises from 40 at the first spoke to 255 at the last; i = 5 gives 40 + 1075 / 11 =
        // 137. Multiplying before the integer division keeps the steps even.
        c.setAlpha(40 + i * 215 / 11);
        p.setPen(QPen(c, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -kPictureSize * 0.22), QPointF(0, -kPictureSize * 0.42));
        p.rotate(30);
    }
    return pm;
}

} // namespace

CHintToast::CHintToast(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_picture(spinnerPicture())
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(12);
    m_pictureLabel = new QLabel(this);
    m_pictureLabel->setObjectName(QStringLiteral("lbHintPicture"));
    m_pictureLabel->setFixedSize(kPictureSize, kPictureSize);
    m_pictureLabel->setAlignment(Qt::AlignCenter);

    auto* texts = new QVBoxLayout;
    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("lbHintText"));
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setWordWrap(true);
    m_textLabel->setFixedWidth(kMinTextWidth);
    m_linkLabel = new QLabel(this);
    m_linkLabel->setObjectName(QStringLiteral("lbHintLink"));
    m_linkLabel->setTextFormat(Qt::RichText);
    m_linkLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_linkLabel->hide();
    texts->addWidget(m_textLabel);
    texts->addWidget(m_linkLabel);
    layout->addWidget(m_pictureLabel);
    layout->addLayout(texts, 1);

    connect(m_linkLabel, &QLabel::linkActivated, this, [this](const QString&) {
        // The href is a bare "#", so the lambda ignores the activated link and uses m_linkTarget,
        // which is opened as a local file path.
        emit linkClicked(m_linkTarget);
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_linkTarget));
    });

    m_rotateTimer = new QTimer(this);
    m_rotateTimer->setInterval(80);
    connect(m_rotateTimer, &QTimer::timeout, this, [this] {
        // A step of 30 degrees equals the gap between two of the twelve spokes, so each tick looks
        // like the fade moving on by one spoke. Twelve ticks of 80 ms make a full turn in just
        // under a second.
        m_angle = (m_angle + 30) % 360;
        updatePicture();
    });
    updatePicture();
}

CHintToast::~CHintToast()
{
    // A worker may still be inside closeTip; let it leave before teardown.
    std::lock_guard<std::mutex> lock(m_mutex);
}

void CHintToast::setRotatePixEnable(bool enable)
{
    // The timer is started here only when the toast is already on screen; otherwise showEvent()
    // starts it from m_rotate.
    m_rotate = enable;
    if (!enable) {
        m_rotateTimer->stop();
        m_angle = 0;
    } else if (isVisible()) {
        m_rotateTimer->start();
    }
    updatePicture();
}

bool CHintToast::isRotatePixEnabled() const
{
    return m_rotate;
}

void CHintToast::setPixmap(const QString& path)
{
    QPixmap pm(path);
    if (!pm.isNull())
        setPixmap(pm);
}

void CHintToast::setPixmap(const QPixmap& picture)
{
    // A null picture leaves the current one in place, so a failed load still shows the spinner or
    // the last picture set.
    if (picture.isNull())
        return;
    m_picture = picture.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    updatePicture();
}

void CHintToast::setText(const QString& text)
{
    m_textLabel->setText(text);
    fitToTexts();
}

QString CHintToast::text() const
{
    return m_textLabel->text();
}

void CHintToast::setLinkInfo(const QString& linkText, const QString& target)
{
    m_linkText = linkText;
    m_linkTarget = target;
    // The link is the one rich text here: its visible text is escaped.
    m_linkLabel->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(linkText.toHtmlEscaped()));
    m_linkLabel->setVisible(!linkText.isEmpty());
    fitToTexts();
}

void CHintToast::fitToTexts()
{
    // A word-wrapped label left to find its own width wraps early and gets
    // the height of fewer lines than it needs; with its width fixed, the
    // layout gives it the height of every line.
    const QFontMetrics metrics(m_textLabel->font());
    int widest = 0;
    // Only explicit line breaks count here; wrapping is left to the label once its width is set.
    for (const QString& line : m_textLabel->text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int margin = 2 * m_textLabel->margin() + metrics.horizontalAdvance(QLatin1Char(' '));
    // A widest line plus margin of 304 is kept as it is, 100 is raised to 180, and 600 is cut to
    // 420 and wraps.
    m_textLabel->setFixedWidth(std::clamp(widest + margin, kMinTextWidth, kMaxTextWidth));
    // The layout has to take in the new label width first, or adjustSize() would work from the old
    // size hint.
    layout()->activate();
    adjustSize();
}

QString CHintToast::linkText() const
{
    return m_linkText;
}

QString CHintToast::linkTarget() const
{
    return m_linkTarget;
}

int CHintToast::rotationAngle() const
{
    return m_angle;
}

void CHintToast::closeTip()
{
    // The lock is held until the call is queued, and the destructor takes the same mutex, so it
    // waits for a worker that is still in here.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closePending = true;
    QMetaObject::invokeMethod(this, [this] { finishTip(); }, Qt::QueuedConnection);
}

void CHintToast::finishTip()
{
    // In a wait the flag decides: a queued call whose close was already taken up by an earlier
    // exec() finds it cleared and must not end the present wait. Outside a wait the flag stays
    // set, so the next exec() returns at once.
    if (m_inWait) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_closePending)
                return;
            m_closePending = false;
        }
        done(Accepted);
    } else {
        hide();
    }
}

int CHintToast::exec()
{
    bool closedBeforeWait = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        closedBeforeWait = m_closePending;
        m_closePending = false;
    }
    if (closedBeforeWait) {
        hide();
        setResult(Accepted);
        // The work ended before the wait began; the hint was still asked for.
        if (testHookSlot())
            testHookSlot()(*this);
        return Accepted;
    }
    // Queued, so that the hook runs inside the event loop started below, when the dialog is really
    // waiting and closeTip() can end it.
    if (testHookSlot())
        QMetaObject::invokeMethod(this, [this] {
            if (m_inWait)
                testHookSlot()(*this);
        }, Qt::QueuedConnection);
    // Set before the loop starts, because finishTip(), reject() and closeEvent() all choose their
    // behaviour by it.
    m_inWait = true;
    const int r = QDialog::exec();
    m_inWait = false;
    return r;
}

void CHintToast::reject()
{
    // Escape arrives here too and is ignored during a wait; finishTip() ends the wait with done(),
    // which does not pass through reject().
    if (!m_inWait)
        QDialog::reject();
}

void CHintToast::setTestHook(TestHook hook)
{
    testHookSlot() = std::move(hook);
}

void CHintToast::closeEvent(QCloseEvent* e)
{
    if (m_inWait)
        e->ignore();
    else
        QDialog::closeEvent(e);
}

void CHintToast::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(0x4B, 0xD2, 0x95));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CHintToast::showEvent(QShowEvent* e)
{
    if (m_rotate)
        m_rotateTimer->start();
    QDialog::showEvent(e);
}

void CHintToast::hideEvent(QHideEvent* e)
{
    m_rotateTimer->stop();
    QDialog::hideEvent(e);
}

void CHintToast::updatePicture()
{
    if (!m_rotate || m_angle == 0) {
        m_pictureLabel->setPixmap(m_picture);
        return;
    }
    QPixmap rotated(m_picture.size());
    rotated.fill(Qt::transparent);
    QPainter p(&rotated);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the centre, turns, then moves it back, so the picture spins about its
    // middle and not about its top left corner.
    p.translate(rotated.width() / 2.0, rotated.height() / 2.0);
    p.rotate(m_angle);
    p.translate(-rotated.width() / 2.0, -rotated.height() / 2.0);
    p.drawPixmap(0, 0, m_picture);
    // Painting must end before the pixmap is handed to the label.
    p.end();
    m_pictureLabel->setPixmap(rotated);
}

} // namespace KIVNS
