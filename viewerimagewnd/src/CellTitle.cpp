#include "CellTitle.h"

#include <algorithm>

namespace KIVNS {

namespace {

// Between the parts of a title.
constexpr QLatin1String kGap("  ");
// Where a name gave up characters.
constexpr QChar kEllipsis(0x2026);
// The characters of the part after the shared start a legible form keeps
// at the least.
constexpr int kLegibleChars = 4;

} // namespace

QString CellTitle::whole() const
{
    QStringList parts{name};
    for (const QString& part : {size, status})
        if (!part.isEmpty())
            parts << part;
    return parts.join(kGap);
}

int CellTitle::sharedStart(const QStringList& names)
{
    if (names.size() < 2)
        return 0;
    const QString& first = names.front();
    int shared = int(first.size());
    for (const QString& other : names) {
        int same = 0;
        const int most = std::min(shared, int(other.size()));
        while (same < most && other[same] == first[same])
            ++same;
        // Every name keeps a character of its own.
        shared = std::min(same, int(other.size()) - 1);
    }
    if (shared > 0 && first[shared - 1].isHighSurrogate())
        --shared;
    return std::max(shared, 0);
}

namespace {

// What tells a name apart from the other names shown, and what a form of it
// can be no narrower than.
class Apart {
public:
    explicit Apart(const CellTitle& title, const QFontMetrics* metrics = nullptr)
        : m_name(title.name)
        , m_shared(title.shown.contains(title.name) ? CellTitle::sharedStart(title.shown) : 0)
    {
        QStringList kind = title.shown;
        kind.removeAll(m_name);
        QStringList otherKind = title.otherKind;
        otherKind.removeAll(m_name);
        m_others = kind + otherKind;
        // A name of the other kind shortens its rest after the start its own
        // kind shares: its middle forms read alike only when both have or
        // both lack a shared start.
        const int otherShared = CellTitle::sharedStart(title.otherKind);
        for (const QString& other : kind)
            m_otherRests << other.mid(m_shared);
        if ((otherShared > 0) == (m_shared > 0))
            for (const QString& other : otherKind)
                m_otherRests << other.mid(otherShared);
        if (!metrics)
            return;
        // The advances of the name's characters, summed from its start (a
        // character of two halves counts on its first).
        m_advance.assign(size_t(m_name.size()) + 1, 0);
        for (int i = 0; i < m_name.size(); ++i) {
            int width = 0;
            if (m_name.at(i).isHighSurrogate() && i + 1 < m_name.size())
                width = metrics->horizontalAdvance(m_name.mid(i, 2));
            else if (!m_name.at(i).isLowSurrogate())
                width = metrics->horizontalAdvance(m_name.at(i));
            m_advance[size_t(i) + 1] = m_advance[size_t(i)] + width;
        }
        m_ellipsis = metrics->horizontalAdvance(kEllipsis);
    }
    int shared() const { return m_shared; }
    // What the form reads.
    QString text(const NameForm& form) const
    {
        if (form.head < 0)
            return m_name;
        const QString tail = m_name.right(form.tail);
        if (form.head == 0)
            return kEllipsis + tail;
        return (m_shared > 0 ? QString(kEllipsis) : QString()) + m_name.mid(m_shared, form.head) + kEllipsis + tail;
    }
    // Whether no other name shown can read as `form` in a form of its own:
    // another cell reads "…tail" when its name ends in tail and is longer;
    // "…head…tail" (or "head…tail" when no start is shared by its kind) when
    // the rest of its name starts with head, ends in tail and is longer than
    // both. Names hold no ellipsis of their own.
    bool tells(const NameForm& form) const
    {
        if (form.head < 0)
            return true;
        const QString tail = m_name.right(form.tail);
        if (form.head == 0)
            return std::none_of(m_others.begin(), m_others.end(), [&](const QString& other) {
                return other.size() > tail.size() && other.endsWith(tail);
            });
        const QString head = m_name.mid(m_shared, form.head);
        return std::none_of(m_otherRests.begin(), m_otherRests.end(), [&](const QString& other) {
            return other.size() > head.size() + tail.size() && other.startsWith(head) && other.endsWith(tail);
        });
    }
    // Whether the form is sure to be wider than `room`, unmeasured: its
    // characters' advances summed, less two pixels each for kerning and
    // rounding.
    bool tooWide(const NameForm& form, int room) const
    {
        if (m_advance.empty())
            return false;
        const size_t length = size_t(m_name.size());
        const size_t tailFrom = length - size_t(form.tail);
        int width = m_advance[length] - m_advance[tailFrom];
        if (form.head > 0)
            width += m_advance[size_t(m_shared + form.head)] - m_advance[size_t(m_shared)]
                + (m_shared > 0 ? m_ellipsis : 0);
        if (form.head >= 0)
            width += m_ellipsis;
        return width - 2 * form.kept > room;
    }

private:
    QString m_name;
    int m_shared = 0;
    QStringList m_others;
    QStringList m_otherRests;
    std::vector<int> m_advance;
    int m_ellipsis = 0;
};

} // namespace

std::vector<NameForm> CellTitle::nameForms() const
{
    std::vector<NameForm> forms = unjudgedForms();
    const Apart apart(*this);
    for (NameForm& form : forms) {
        form.text = apart.text(form);
        form.distinct = apart.tells(form);
    }
    return forms;
}

std::vector<NameForm> CellTitle::unjudgedForms() const
{
    const int shared = shown.contains(name) ? sharedStart(shown) : 0;
    const int length = int(name.size());
    const int rest = length - shared;
    std::vector<NameForm> forms{{QString(), length, true, -1, length}};
    // The shared start gives way from its beginning.
    for (int from = 1; from <= shared; ++from) {
        if (name[from].isLowSurrogate())
            continue;
        forms.push_back({QString(), length - from, true, 0, length - from});
    }
    // Then the rest in its middle, its end kept longest; never half a
    // character.
    for (int kept = rest - 1; kept >= 1; --kept) {
        for (int tail = kept; tail >= 0; --tail) {
            const int head = kept - tail;
            if ((head > 0 && name[shared + head - 1].isHighSurrogate()) || (tail > 0 && name[length - tail].isLowSurrogate()))
                continue;
            forms.push_back({QString(), kept, true, head, tail});
        }
    }
    return forms;
}

QString CellTitle::fitted(const QFontMetrics& metrics, int room) const
{
    const QString line = whole();
    if (metrics.horizontalAdvance(line) <= room)
        return line;
    // The frame size gives way first; the state or the rate stays.
    const QString after = status.isEmpty() ? QString() : kGap + status;
    const int afterWidth = metrics.horizontalAdvance(after);
    const std::vector<NameForm> forms = unjudgedForms();
    const Apart apart(*this, &metrics);
    for (bool anyForm : {false, true}) {
        for (const NameForm& form : forms) {
            if (apart.tooWide(form, room - afterWidth))
                continue;
            const QString shortened = apart.text(form) + after;
            if (metrics.horizontalAdvance(shortened) <= room && (anyForm || apart.tells(form)))
                return shortened;
        }
    }
    return metrics.elidedText(status.isEmpty() ? name : status, Qt::ElideRight, room);
}

QString CellTitle::nameLine(const QFontMetrics& metrics, int room, const std::vector<NameForm>& forms) const
{
    const Apart apart(*this, &metrics);
    for (bool anyForm : {false, true}) {
        for (const NameForm& form : forms) {
            if (apart.tooWide(form, room))
                continue;
            const QString text = apart.text(form);
            if (metrics.horizontalAdvance(text) <= room && (anyForm || apart.tells(form)))
                return text;
        }
    }
    return metrics.elidedText(name, Qt::ElideMiddle, room);
}

QString CellTitle::detailLine(const QFontMetrics& metrics, int room) const
{
    if (!size.isEmpty() && !status.isEmpty()) {
        const QString both = size + kGap + status;
        if (metrics.horizontalAdvance(both) <= room)
            return both;
    }
    if (!status.isEmpty())
        return metrics.elidedText(status, Qt::ElideRight, room);
    return metrics.horizontalAdvance(size) <= room ? size : QString();
}

QStringList CellTitle::laidOut(const QFontMetrics& metrics, int lines, int beside, int full) const
{
    if (lines <= 1)
        return {fitted(metrics, beside)};
    const std::vector<NameForm> forms = unjudgedForms();
    if (lines == 2)
        return {nameLine(metrics, beside, forms), detailLine(metrics, full)};
    return {QString(), nameLine(metrics, full, forms), detailLine(metrics, full)};
}

int CellTitle::linesNeeded(const QFontMetrics& metrics, int beside, int full, int statusWidth) const
{
    const int widest = std::max(statusWidth, status.isEmpty() ? 0 : metrics.horizontalAdvance(status));
    const int besideStatus = widest > 0 ? beside - metrics.horizontalAdvance(kGap) - widest : beside;
    const std::vector<NameForm> forms = unjudgedForms();
    const Apart apart(*this, &metrics);
    // Measured and judged as needed, the shortest forms first: they fit
    // first.
    std::vector<int> widths(forms.size(), -1);
    std::vector<int> tells(forms.size(), -1);
    auto holds = [&](int lines, int least) {
        if (lines > 1 && widest > full)
            return false;
        const int room = lines == 1 ? besideStatus : lines == 2 ? beside : full;
        for (size_t i = forms.size(); i-- > 0;) {
            if (forms[i].kept < least || apart.tooWide(forms[i], room))
                continue;
            if (widths[i] < 0)
                widths[i] = metrics.horizontalAdvance(apart.text(forms[i]));
            if (widths[i] > room)
                continue;
            if (tells[i] < 0)
                tells[i] = apart.tells(forms[i]) ? 1 : 0;
            if (tells[i])
                return true;
        }
        return false;
    };
    const int rest = int(name.size()) - apart.shared();
    for (int least : {rest, std::min(kLegibleChars, rest), 1})
        for (int lines : {1, 2})
            if (holds(lines, least))
                return lines;
    return 3;
}

} // namespace KIVNS
