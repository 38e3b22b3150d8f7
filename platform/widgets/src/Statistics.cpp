/*
 * Shows a table with one row per opened camera: frame count, frame rate and dropped frames. While
 * the window is visible, a 500 ms timer drives refresh(), which polls DeviceLogic, hands the
 * results to updateCamera() and removes the rows of cameras that gave none. The table itself is
 * the list of known cameras, searched by the text in the camera column. Beside it, m_samples keeps
 * the last count and time per camera, from which a rate is derived when none is reported.
 */
#include "Statistics.h"

#include "DeviceLogic.h"

#include <QSet>

#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace KIVNS {

Statistics::Statistics(QWidget* parent)
    : CSkinnedWindow(parent)
{
    setIconHidden(true);
    setAdjustDialogSizeEnable(false);
    resize(560, 300);

    m_table = new QTableWidget(0, ColumnCount, contentArea());
    m_table->setObjectName(QStringLiteral("tblStatistics"));
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    contentArea()->layout()->addWidget(m_table);
    retranslate();

    m_timer = new QTimer(this);
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &Statistics::refresh);
    // Started once and left running while the window is hidden, so stored sample times stay
    // comparable.
    m_clock.start();
    connect(this, &CSkinnedWindow::onCloseButtonClicked, this, &QWidget::hide);
}

Statistics::~Statistics() = default;

void Statistics::retranslate()
{
    setText(tr("Statistics"));
    m_table->setHorizontalHeaderLabels({tr("Camera"), tr("Frames"), tr("Frame rate"), tr("Dropped")});
}

void Statistics::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    CSkinnedWindow::changeEvent(e);
}

int Statistics::rowOf(const QString& cameraId) const
{
    for (int r = 0; r < m_table->rowCount(); ++r)
        if (m_table->item(r, CameraColumn)->text() == cameraId)
            return r;
    return -1;
}

void Statistics::updateCamera(const QString& cameraId, quint64 frames, double framesPerSecond, quint64 dropped)
{
    const qint64 now = m_clock.elapsed();
    RateSample& s = m_samples[cameraId];
    // A negative rate means none was reported, so it is derived from the previous sample: 100 to
    // 115 frames in 500 ms gives 15 * 1000 / 500 = 30.0. If no millisecond has passed, the old
    // rate stays, which avoids dividing by zero. The counts are unsigned, so they are compared
    // before subtracting.
    if (framesPerSecond >= 0.0) {
        s.rate = framesPerSecond;
    } else if (now > s.msecs) {
        // A counter that went back (a new grab) starts a new measure.
        s.rate = frames >= s.frames ? double(frames - s.frames) * 1000.0 / double(now - s.msecs) : 0.0;
    }
    s.frames = frames;
    s.msecs = now;

    int row = rowOf(cameraId);
    if (row < 0) {
        row = m_table->rowCount();
        m_table->insertRow(row);
        // Every cell needs an item, because rowOf(), rowTexts() and the setText() calls below use
        // item() without a null check.
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(c == CameraColumn ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter));
            m_table->setItem(row, c, item);
        }
        m_table->item(row, CameraColumn)->setText(cameraId);
    }
    m_table->item(row, FramesColumn)->setText(QString::number(frames));
    m_table->item(row, RateColumn)->setText(QString::number(s.rate, 'f', 1));
    m_table->item(row, DroppedColumn)->setText(QString::number(dropped));
}

void Statistics::removeCamera(const QString& cameraId)
{
    const int row = rowOf(cameraId);
    if (row >= 0)
        m_table->removeRow(row);
    // Without this, a camera opened again would be measured against its old count.
    m_samples.remove(cameraId);
}

QStringList Statistics::cameraIds() const
{
    QStringList ids;
    for (int r = 0; r < m_table->rowCount(); ++r)
        ids << m_table->item(r, CameraColumn)->text();
    return ids;
}

QStringList Statistics::rowTexts(const QString& cameraId) const
{
    const int row = rowOf(cameraId);
    QStringList texts;
    if (row < 0)
        return texts;
    for (int c = 0; c < ColumnCount; ++c)
        texts << m_table->item(row, c)->text();
    return texts;
}

void Statistics::refresh()
{
    QSet<QString> open;
    for (const std::string& id : DeviceLogic::GetOpenedCameraIds()) {
        DeviceLogic::GrabStatistics s;
        // A camera whose query fails stays out of the set, so its row is removed below.
        if (DeviceLogic::GetGrabStatistics(id, &s) != DeviceLogic::DL_OK)
            continue;
        const QString camera = QString::fromUtf8(id.data(), int(id.size()));
        open.insert(camera);
        updateCamera(camera, s.frames, s.frameRate, s.dropped);
    }
    // cameraIds() returns a separate list, so removing rows does not disturb the loop.
    for (const QString& camera : cameraIds())
        if (!open.contains(camera))
            removeCamera(camera);
}

void Statistics::showEvent(QShowEvent* e)
{
    CSkinnedWindow::showEvent(e);
    // Fills the table at once instead of after the first interval; a derived rate then averages
    // over the hidden time.
    refresh();
    m_timer->start();
}

void Statistics::hideEvent(QHideEvent* e)
{
    m_timer->stop();
    CSkinnedWindow::hideEvent(e);
}

} // namespace KIVNS
