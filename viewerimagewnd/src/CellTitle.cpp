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

std::vector<NameForm> CellTitle::nameForms() const
{
    const int shared = shown.contains(name) ? sharedStart(shown) : 0;
    QStringList others = shown;
    others.removeAll(name);
    QStringList otherRests;
    for (const QString& other : others)
        otherRests << other.mid(shared);
    const QString rest = name.mid(shared);
    const int length = int(name.size());
    // Another cell reads "…tail" in one of its forms when its name ends in
    // tail and is longer; "…head…tail" (or "head…tail" when no start is
    // shared) when the rest of its name starts with head, ends in tail and
    // is longer than both. Names hold no ellipsis of their own.
    auto noOtherEndsIn = [&](const QString& tail) {
        return std::none_of(others.begin(), others.end(), [&](const QString& other) {
            return other.size() > tail.size() && other.endsWith(tail);
        });
    };
    auto noOtherAround = [&](const QString& head, const QString& tail) {
        return std::none_of(otherRests.begin(), otherRests.end(), [&](const QString& other) {
            return other.size() > head.size() + tail.size() && other.startsWith(head) && other.endsWith(tail);
        });
    };
    std::vector<NameForm> forms{{name, length, true}};
    // The shared start gives way from its beginning.
    for (int from = 1; from <= shared; ++from) {
        if (name[from].isLowSurrogate())
            continue;
        const QString tail = name.mid(from);
        forms.push_back({kEllipsis + tail, length - from, noOtherEndsIn(tail)});
    }
    // Then the rest in its middle, its end kept longest.
    const QString lead = shared > 0 ? QString(kEllipsis) : QString();
    for (int kept = int(rest.size()) - 1; kept >= 1; --kept) {
        for (int tailSize = kept; tailSize >= 0; --tailSize) {
            const QString head = rest.left(kept - tailSize);
            const QString tail = rest.right(tailSize);
            if ((!head.isEmpty() && head.back().isHighSurrogate()) || (!tail.isEmpty() && tail.front().isLowSurrogate()))
                continue;
            if (head.isEmpty())
                forms.push_back({kEllipsis + tail, kept, noOtherEndsIn(tail)});
            else
                forms.push_back({lead + head + kEllipsis + tail, kept, noOtherAround(head, tail)});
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
    const std::vector<NameForm> forms = nameForms();
    for (bool anyForm : {false, true}) {
        for (const NameForm& form : forms) {
            if (!anyForm && !form.distinct)
                continue;
            const QString shortened = form.text + after;
            if (metrics.horizontalAdvance(shortened) <= room)
                return shortened;
        }
    }
    return metrics.elidedText(status.isEmpty() ? name : status, Qt::ElideRight, room);
}

QString CellTitle::nameLine(const QFontMetrics& metrics, int room, const std::vector<NameForm>& forms) const
{
    for (bool anyForm : {false, true})
        for (const NameForm& form : forms)
            if ((anyForm || form.distinct) && metrics.horizontalAdvance(form.text) <= room)
                return form.text;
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
    const std::vector<NameForm> forms = nameForms();
    if (lines == 2)
        return {nameLine(metrics, beside, forms), detailLine(metrics, full)};
    return {QString(), nameLine(metrics, full, forms), detailLine(metrics, full)};
}

int CellTitle::linesNeeded(const QFontMetrics& metrics, int beside, int full, int statusWidth) const
{
    if (shown.isEmpty())
        return 1;
    const int widest = std::max(statusWidth, status.isEmpty() ? 0 : metrics.horizontalAdvance(status));
    const int gap = metrics.horizontalAdvance(kGap);
    const std::vector<NameForm> forms = nameForms();
    // Measured as needed, the shortest forms first: they fit first.
    std::vector<int> widths(forms.size(), -1);
    auto holds = [&](int lines, int least) {
        if (lines > 1 && widest > full)
            return false;
        const int room = lines == 1 ? beside - gap - widest : lines == 2 ? beside : full;
        for (size_t i = forms.size(); i-- > 0;) {
            if (!forms[i].distinct || forms[i].kept < least)
                continue;
            if (widths[i] < 0)
                widths[i] = metrics.horizontalAdvance(forms[i].text);
            if (widths[i] <= room)
                return true;
        }
        return false;
    };
    const int rest = int(name.size()) - (shown.contains(name) ? sharedStart(shown) : 0);
    for (int least : {rest, std::min(kLegibleChars, rest), 1})
        for (int lines : {1, 2})
            if (holds(lines, least))
                return lines;
    return 3;
}

} // namespace KIVNS
