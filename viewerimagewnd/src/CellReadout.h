#pragma once

#include "IFrameSink.h"

#include <QFontMetrics>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace KIVNS {

// The readout line under a view cell's picture.
class CellReadout {
public:
    // The fields of the readout, the most important first: the height (or
    // grey value) under the mouse and its position while the mouse is over
    // the picture, then the zoom and the frame size.
    static QStringList fields(const DeviceLogic::GrabFrame& frame, std::optional<QPointF> mouse, double zoom);
    // The fields that `room` pixels hold; the first (the height) stays.
    static QString fitted(const QStringList& fields, const QFontMetrics& metrics, int room);

private:
    // The height (or grey value) of the frame at a position of the picture.
    static QString valueAt(QPointF position, const DeviceLogic::GrabFrame& frame);
};

} // namespace KIVNS
