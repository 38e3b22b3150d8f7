#pragma once

#include <QFontMetrics>
#include <QString>

namespace KIVNS {

// The header line of a view cell: its camera's name (or the cell's), the
// size of the frames shown, and the camera's state or the frames' rate;
// each part may be empty but the name.
class CellTitle {
public:
    QString name;
    QString size;
    QString status;

    QString whole() const;
    // What `room` pixels hold of the title. The state or the rate stays
    // whole; the frame size stays as long as the name keeps a few characters
    // beside it; the name gives way in its middle, down to an ellipsis.
    QString fitted(const QFontMetrics& metrics, int room) const;

private:
    // The name shortened in its middle to what the room leaves beside
    // `tail`, if it keeps more than `keep` characters; empty otherwise.
    QString withName(const QFontMetrics& metrics, int room, const QString& tail, int keep) const;
};

} // namespace KIVNS
