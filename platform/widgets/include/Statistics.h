#pragma once

#include "CSkinnedWindow.h"

#include <QElapsedTimer>
#include <QHash>

class QTableWidget;
class QTimer;

namespace KIVNS {

// Statistics window: frames, frame rate and dropped frames of each camera.
class KIV_EXPORT Statistics : public CSkinnedWindow {
    Q_OBJECT
public:
    enum Column { CameraColumn = 0, FramesColumn, RateColumn, DroppedColumn, ColumnCount };

    explicit Statistics(QWidget* parent = nullptr);
    ~Statistics() override;

    // Sets one camera's row; a negative rate is worked out from the frame
    // count since the camera's previous update.
    void updateCamera(const QString& cameraId, quint64 frames, double framesPerSecond, quint64 dropped);
    void removeCamera(const QString& cameraId);
    QStringList cameraIds() const;
    // Texts of a camera's row, by column; empty when the camera has no row.
    QStringList rowTexts(const QString& cameraId) const;

public slots:
    // Reads the counters of every open camera from the device layer.
    void refresh();

protected:
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    struct RateSample {
        quint64 frames = 0;
        qint64 msecs = 0;
        double rate = 0.0;
    };
    void retranslate();
    int rowOf(const QString& cameraId) const;

    QTableWidget* m_table = nullptr;
    QTimer* m_timer = nullptr;
    QElapsedTimer m_clock;
    QHash<QString, RateSample> m_samples;
};

// The name under which the main window knows the window.
using statistics = Statistics;

} // namespace KIVNS
