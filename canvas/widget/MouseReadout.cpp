/*
 * Fills one readout record for a scene position from one of three sources: an ordinary image's
 * pixel, a range image's value or its 3D point. Position, zoom and kind are written before the
 * first check that can fail, so a false result leaves the record partly filled and the caller has
 * to drop it. Bit depth and range samples are read under the scene's image mutex.
 */
#include "MouseReadout.h"

#include "GeometryHelpers.h"
#include "ImageCtrlScene.h"
#include "ImageLayerPainter.h"
#include "KivImage.h"
#include "KivRangeImage.h"
#include "KivVector3d.h"

#include <QMutexLocker>

namespace MouseReadout {

bool read(ImageCtrlScene& scene, QPointF pos, bool rangeXYZ, MousePositionInfo* info)
{
    info->position = pos;
    info->zoom = scene.getScale();
    const bool range = scene.isRangeImageMode();
    info->kind = range ? (rangeXYZ ? 2 : 1) : 0;
    ImageLayerPainter* layer = scene.getImageLayerPainter();
    const QSize size = layer->backgroundSize();
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    if (info->kind == 0) {
        int depth;
        {
            // The lock covers only the depth and ends with this block, before the layer is asked
            // for a sample.
            QMutexLocker lock(&scene.m_imageMutex);
            depth = scene.getImage()->BitDepth();
        }
        if (depth == KIV_IMAGE_16U) {
            // Every mouse move comes here: the sample is read in place, the
            // image is never copied.
            if (!layer->deepSampleAt(pos, &info->red, &info->green, &info->blue))
                return false;
            info->imageSize = size;
        } else if (depth == KIV_IMAGE_8U) {
            QColor color = layer->pixelColorAt(pos);
            info->imageSize = size;
            // Past the right or bottom edge the scene's background colour is shown instead of a
            // pixel.
            if (pos.x() > size.width() || pos.y() > size.height())
                color = scene.backgroundBrush().color();
            info->red = color.red();
            info->green = color.green();
            info->blue = color.blue();
        }
    } else {
        // Only the samples under the mouse are read, under the lock, so a
        // frame is never copied for the readout.
        QMutexLocker lock(&scene.m_imageMutex);
        const KivRangeImage& rangeImage = *scene.getRangeImage();
        info->imageSize = QSize(rangeImage.Width(), rangeImage.Height());
        if (info->kind == 1) {
            double value = 0;
            // The row comes first, so y leads. The casts cut the fraction off: x 12.7 reads column
            // 12.
            const bool ok = rangeImageValueAt(rangeImage, static_cast<int>(pos.y()), static_cast<int>(pos.x()), &value);
            info->validity = ok ? 0 : 1;
            info->red = info->green = info->blue = static_cast<int>(value);
            info->rangeValue = value;
        } else {
            KivVector3d point;
            bool ok = rangeImagePointTo3D(rangeImage, KivPoint(pos.x(), pos.y()), &point);
            // A position outside the image counts as invalid even when the conversion itself
            // succeeded. The function still returns true, and validity tells the status line what
            // to show.
            if (pos.x() < 0 || pos.y() < 0 || pos.x() > rangeImage.Width() || pos.y() > rangeImage.Height())
                ok = false;
            info->validity = ok ? 0 : (rangeImage.Type() == 1 ? 2 : 1);
            info->pointX = point.x;
            info->pointY = point.y;
            info->pointZ = point.z;
        }
    }
    return true;
}

} // namespace MouseReadout
