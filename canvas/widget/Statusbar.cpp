/*
 * Turns a record of the mouse position into one line of text and shows it in an inner label.
 * Format strings pass through translation and are compared with their source before they reach
 * asprintf. The tool tip holds the full text, and resizing elides the label anew from there, so
 * nothing is lost when the bar is narrow for a while. initLabel must run first: until then, and
 * after releaseLabel, updates do nothing.
 */
#include "Statusbar.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QStringView>
#include <QVBoxLayout>

#include <optional>

namespace {

// The next printf conversion ("%d", "%.3f", "%%") of text at or after i,
// read by the whole grammar: flags, width, precision, length, letter; an
// empty view when there is none left. A '%' that completes no conversion,
// or a width or precision taken from an argument ('*'), gives nullopt:
// printf would read arguments the text does not show.
std::optional<QStringView> nextConversion(QStringView text, qsizetype& i)
{
    // Past the end this gives a null character, which matches none of the tests below, so the scan
    // needs no bounds checks of its own.
    auto at = [&](qsizetype k) { return k < text.size() ? text[k] : QChar(); };
    auto skipDigits = [&](qsizetype& k) {
        while (at(k) >= u'0' && at(k) <= u'9')
            ++k;
    };
    i = text.indexOf(u'%', i);
    if (i < 0) {
        i = text.size();
        return QStringView();
    }
    qsizetype j = i + 1;
    if (at(j) != u'%') {
        while (QStringView(u"-+ #0").contains(at(j)))
            ++j;
        skipDigits(j);
        if (at(j) == u'.') {
            ++j;
            skipDigits(j);
        }
        // One test catches a star in either place, since skipDigits stops at it both as a width
        // and as a precision.
        if (at(j) == u'*')
            return std::nullopt;
        // The two-letter lengths come first because the first match ends the loop: with h ahead of
        // hh, "%hhd" would stop at its second h and be refused.
        for (QStringView length : {u"hh", u"ll", u"h", u"l", u"L", u"q", u"j", u"z", u"t"}) {
            if (text.mid(j).startsWith(length)) {
                j += length.size();
                break;
            }
        }
        if (!QStringView(u"diouxXcspneEfFgGaA").contains(at(j)))
            return std::nullopt;
    }
    // In "a%.1fb" i is 1 and j is 4 here, so the view is the four characters "%.1f" and the next
    // search starts at 5.
    const QStringView found = text.mid(i, j + 1 - i);
    i = j + 1;
    return found;
}

// Walks both texts in step and compares each conversion by spelling and order, while the words
// between them may differ. "%d %s" does not match "%s %d", nor "%.1f" match "%.2f". If one text
// runs out first, its empty view differs from the other's conversion; two empty views together
// mean success.
bool sameConversions(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    for (;;) {
        const std::optional<QStringView> x = nextConversion(a, i);
        const std::optional<QStringView> y = nextConversion(b, j);
        if (!x || !y || *x != *y)
            return false;
        if (x->isEmpty())
            return true;
    }
}

// A translation is outside input: it is used only when it asks for exactly
// the conversions of the original, so the arguments always match. The check
// runs on every mouse move, so it scans by hand rather than by pattern.
QByteArray checkedFormat(const char* source)
{
    const QString original = QString::fromLatin1(source);
    const QString translated = QCoreApplication::translate("Statusbar", source);
    // asprintf reads its format as UTF-8, so letters outside Latin-1 in a translation survive.
    if (sameConversions(translated, original))
        return translated.toUtf8();
    return original.toUtf8();
}

QString infoText() { return QCoreApplication::translate("Statusbar", "Info:"); }

} // namespace

Statusbar::Statusbar(QWidget* parent)
    : QLabel(parent)
{
}

void Statusbar::initLabel(int, bool, bool)
{
    setStyleSheet(QStringLiteral("border-width: 0px; border-style: solid; border-color: rgb(130, 135, 144);"));
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = m_label->font();
    font.setFamily(QStringLiteral("Arial"));
    m_label->setFont(font);
    m_label->setText(infoText());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_label);
}

void Statusbar::releaseLabel(bool, bool)
{
    // The old layout has to go, or a later initLabel could not install its own on this widget.
    // Deleting null is harmless, so a second call does nothing.
    delete layout();
    delete m_label;
    m_label = nullptr;
}

void Statusbar::clearInfo()
{
    if (!m_label)
        return;
    m_label->setText(infoText());
    // The tool tip is reset too, because fitText would otherwise bring the old readout back on the
    // next resize.
    m_label->setToolTip(infoText());
}

QString Statusbar::formatInfo(MousePositionInfo r)
{
    const int w = r.imageSize.width();
    const int h = r.imageSize.height();
    const double x = r.position.x();
    const double y = r.position.y();
    const double zoom = r.zoom;
    // The kind picks the readout: 0 shows three colour values, 1 a single value, 2 a 3D point. The
    // byte array from checkedFormat lives until the end of the full expression, so constData()
    // stays valid throughout the asprintf call.
    switch (r.kind) {
    case 0:
        return QString::asprintf(checkedFormat("Info:%dX%d POS(%.1f, %.1f) RGB(%d, %d, %d) ZOOM:%.3f").constData(), w,
                                 h, x, y, r.red, r.green, r.blue, zoom);
    case 1:
        if (r.validity == 0)
            return QString::asprintf(checkedFormat("Info:%dX%d POS(%.1f, %.1f) RGB(%.6f) ZOOM:%.3f").constData(), w, h,
                                     x, y, r.rangeValue, zoom);
        return QString::asprintf(checkedFormat("Info:%dX%d POS(%.1f, %.1f) RGB(INVALID VALUE) ZOOM:%.3f").constData(),
                                 w, h, x, y, zoom);
    case 2:
        if (r.validity == 0) {
            // Tiny negative coordinates are rounding noise: show them as 0.
            if (r.pointX > -0.1 && r.pointX < 0)
                r.pointX = 0;
            // With one decimal, -0.04 would print as -0.0. -0.06 also becomes 0.0, while values
            // from -0.1 downwards keep their sign. The record is a copy, so the caller's
            // coordinates do not change.
            if (r.pointY > -0.1 && r.pointY < 0)
                r.pointY = 0;
            return QString::asprintf(
                checkedFormat("Info:%dX%d POS(%.1f, %.1f) 3DPOS(%.1f, %.1f, %.6f) ZOOM:%.3f").constData(), w, h, x, y,
                r.pointX, r.pointY, r.pointZ, zoom);
        }
        if (r.validity == 1)
            return QString::asprintf(
                checkedFormat("Info:%dX%d POS(%.1f, %.1f) 3DPOS(%.1f, %.1f, INVALID VALUE) ZOOM:%.3f)").constData(), w,
                h, x, y, r.pointX, r.pointY, zoom);
        if (r.validity == 2)
            return QString::asprintf(
                checkedFormat(
                    "Info:%dX%d POS(%.1f, %.1f) 3DPOS(INVALID VALUE, INVALID VALUE, INVALID VALUE) ZOOM:%.3f)")
                    .constData(),
                w, h, x, y, zoom);
        return QString();
    default:
        return QString();
    }
}

void Statusbar::updateInfo(MousePositionInfo info)
{
    if (!m_label)
        return;
    const QString text = formatInfo(info);
    m_label->setToolTip(text);
    m_label->setText(QFontMetrics(m_label->font()).elidedText(text, Qt::ElideRight, m_label->width()));
}

void Statusbar::fitText()
{
    // An empty tool tip means no readout has been stored yet, so the text set by initLabel stays.
    if (!m_label || m_label->toolTip().isEmpty())
        return;
    m_label->setText(QFontMetrics(m_label->font()).elidedText(m_label->toolTip(), Qt::ElideRight, m_label->width()));
}

void Statusbar::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fitText();
}

void Statusbar::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Change events can arrive before initLabel has made the label or after releaseLabel has
    // deleted it.
    if (m_label)
        m_label->setText(infoText());
}
