#include "CellTitle.h"

#include <QStringList>

#include <algorithm>

namespace KIVNS {

namespace {

// Between the parts of a title.
constexpr QLatin1String kGap("  ");
// The characters a shortened name keeps at the least beside the frame size.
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

QString CellTitle::fitted(const QFontMetrics& metrics, int room) const
{
    const QString line = whole();
    if (metrics.horizontalAdvance(line) <= room)
        return line;
    // What follows the name that must stay: the state or the rate, else the
    // frame size.
    const QString essential = status.isEmpty() ? size : status;
    if (essential.isEmpty())
        return metrics.elidedText(name, Qt::ElideRight, room);
    const int legible = std::min<int>(kLegibleChars, int(name.size()) - 1);
    if (!status.isEmpty() && !size.isEmpty()) {
        const QString all = withName(metrics, room, size + kGap + status, legible);
        if (!all.isEmpty())
            return all;
    }
    for (int keep : {legible, 0}) {
        const QString shortened = withName(metrics, room, essential, keep);
        if (!shortened.isEmpty())
            return shortened;
    }
    return metrics.elidedText(essential, Qt::ElideRight, room);
}

QString CellTitle::withName(const QFontMetrics& metrics, int room, const QString& tail, int keep) const
{
    const QString rest = kGap + tail;
    int budget = room - metrics.horizontalAdvance(rest);
    // Measured whole, the line may come out a pixel wider than its parts.
    while (budget >= 0) {
        const QString shortName = metrics.elidedText(name, Qt::ElideMiddle, budget);
        if (shortName.isEmpty() || (shortName != name && shortName.size() <= keep))
            return QString();
        const QString line = shortName + rest;
        const int over = metrics.horizontalAdvance(line) - room;
        if (over <= 0)
            return line;
        budget -= over;
    }
    return QString();
}

} // namespace KIVNS
