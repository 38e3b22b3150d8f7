/*
 * Turns a frame, the mouse position and the zoom into the short texts of the readout line. fields
 * lists them, with valueAt reading the sample under the mouse, and fitted joins as many from the
 * front as the width holds. The window keeps the full list for its tool tip and fits it again at
 * each paint.
 */
#include "CellReadout.h"

#include "FrameColouring.h"
#include "KivViewerImageWnd.h"

#include <cmath>
#include <cstdint>

namespace KIVNS {

namespace {

// Heights carry the noise of their float arithmetic past the sixth digit.
QString heightText(double z)
{
    // For example, 12.3456789 reads 12.3457.
    return QString::number(z, 'g', 6);
}

} // namespace

QStringList CellReadout::fields(const DeviceLogic::GrabFrame& frame, std::optional<QPointF> mouse, double zoom)
{
    const cv::Mat& src = frame.image;
    QStringList fields;
    if (mouse)
        fields << valueAt(*mouse, frame)
               << QStringLiteral("POS(%1, %2)").arg(mouse->x(), 0, 'f', 1).arg(mouse->y(), 0, 'f', 1);
    fields << QStringLiteral("ZOOM:%1").arg(zoom, 0, 'f', 3) << QStringLiteral("%1X%2").arg(src.cols).arg(src.rows);
    return fields;
}

QString CellReadout::fitted(const QStringList& fields, const QFontMetrics& metrics, int room)
{
    // The least important fields go first.
    for (int n = fields.size(); n > 1; --n) {
        const QString line = fields.mid(0, n).join(QStringLiteral("  "));
        if (metrics.horizontalAdvance(line) <= room)
            return line;
    }
    // A single field is returned unmeasured, so it may be wider than room.
    return fields.isEmpty() ? QString() : fields.front();
}

QString CellReadout::valueAt(QPointF position, const DeviceLogic::GrabFrame& frame)
{
    const cv::Mat& src = frame.image;
    const double x = position.x();
    const double y = position.y();
    const int column = int(std::floor(x));
    const int row = int(std::floor(y));
    const bool inside = x >= 0 && y >= 0 && column < src.cols && row < src.rows;
    // The window's texts, translated as its own.
    if (src.depth() == CV_16U) {
        // Outside the picture the sample is -1, which the test for sample >= 0 keeps from reading
        // as a height when the frame's invalid sample is, say, 0.
        const int sample = inside ? src.at<uint16_t>(row, column) : -1;
        if (sample >= 0 && sample != FrameColouring::invalidSample(frame))
            return QStringLiteral("Z:") + heightText(sample * frame.scale + frame.offset);
        return KivViewerImageWnd::tr("Z: no height");
    }
    return inside ? KivViewerImageWnd::tr("Grey:%1").arg(int(src.at<uint8_t>(row, column)))
                  : KivViewerImageWnd::tr("Grey: none");
}

} // namespace KIVNS
