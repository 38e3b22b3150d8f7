/*
 * Window that shows processor load, memory use and the traffic of each network interface,
 * refreshed once a second while it is visible. Showing it takes a sample at once and starts the
 * timer; hiding it stops the timer. Each sampleNow() compares the new sample with the one kept in
 * m_last, using the time between them, and then keeps the new one. The first sample therefore has
 * no load or rates to show.
 */
#include "HostWatch.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace KIVNS {

namespace {

QString rateText(double bytesPerSecond)
{
    // 1536 bytes per second give "1.5 KiB/s" and 1048576 give "1.00 MiB/s". Lower rates stay in
    // KiB, so 512 reads "0.5 KiB/s".
    if (bytesPerSecond >= 1024.0 * 1024.0)
        return QString::number(bytesPerSecond / (1024.0 * 1024.0), 'f', 2) + QStringLiteral(" MiB/s");
    return QString::number(bytesPerSecond / 1024.0, 'f', 1) + QStringLiteral(" KiB/s");
}

} // namespace

HostWatch::HostWatch(QWidget* parent)
    : CSkinnedWindow(parent)
    , m_source(&HostSampler::sample)
{
    setText(tr("Monitor"));
    setIconHidden(true);
    setAdjustDialogSizeEnable(false);
    resize(520, 360);
    connect(this, &CSkinnedWindow::onCloseButtonClicked, this, &QDialog::accept);

    auto* form = new QFormLayout;
    m_cpuBar = new QProgressBar(contentArea());
    m_cpuBar->setObjectName(QStringLiteral("barHostCpu"));
    m_cpuBar->setRange(0, 100);
    m_cpuBar->setValue(0);
    m_memoryBar = new QProgressBar(contentArea());
    m_memoryBar->setObjectName(QStringLiteral("barHostMemory"));
    m_memoryBar->setRange(0, 100);
    m_memoryBar->setValue(0);
    m_memoryLabel = new QLabel(contentArea());
    m_memoryLabel->setObjectName(QStringLiteral("lbHostMemory"));
    m_memoryLabel->setTextFormat(Qt::PlainText);
    form->addRow(tr("Processor"), m_cpuBar);
    form->addRow(tr("Memory"), m_memoryBar);
    form->addRow(QString(), m_memoryLabel);

    m_netTable = new QTableWidget(0, 3, contentArea());
    m_netTable->setObjectName(QStringLiteral("tblHostNet"));
    m_netTable->setHorizontalHeaderLabels({tr("Interface"), tr("Receive"), tr("Send")});
    m_netTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_netTable->verticalHeader()->hide();
    m_netTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_netTable->setSelectionMode(QAbstractItemView::NoSelection);

    // The cast is unchecked and needs contentArea() to have a QVBoxLayout already.
    auto* layout = static_cast<QVBoxLayout*>(contentArea()->layout());
    layout->addLayout(form);
    layout->addWidget(m_netTable, 1);

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &HostWatch::sampleNow);
    m_clock.start();
}

HostWatch::~HostWatch() = default;

void HostWatch::setSampleSource(SampleSource source)
{
    // An empty source falls back to the real one, since sampleNow() calls m_source without a
    // check. The kept sample is dropped with the old source, because a difference between counters
    // of two sources means nothing.
    m_source = source ? std::move(source) : SampleSource(&HostSampler::sample);
    m_last = {};
    m_lastMsecs = -1;
    m_cpuPercent = -1.0;
}

double HostWatch::cpuPercent() const
{
    return m_cpuPercent;
}

QString HostWatch::memoryText() const
{
    return m_memoryLabel->text();
}

QVector<QStringList> HostWatch::interfaceRows() const
{
    QVector<QStringList> rows;
    // Relies on sampleNow() having put an item in each cell of each row; item() gives null for a
    // cell without one.
    for (int r = 0; r < m_netTable->rowCount(); ++r)
        rows.push_back({m_netTable->item(r, 0)->text(), m_netTable->item(r, 1)->text(), m_netTable->item(r, 2)->text()});
    return rows;
}

void HostWatch::sampleNow()
{
    HostSampler::Sample s = m_source();
    const qint64 now = m_clock.elapsed();
    // The measured time is used because a tick can come late. It is 0 for the first sample or for
    // two within the same millisecond, and the rates then stay "-".
    const double seconds = m_lastMsecs >= 0 && now > m_lastMsecs ? double(now - m_lastMsecs) / 1000.0 : 0.0;

    m_cpuPercent = HostSampler::cpuPercent(m_last.cpu, s.cpu);
    // A negative load means that there is nothing to compare with yet or that the counters went
    // back. The bar then stands at 0 with "-" as its text, so that it does not read as a real 0
    // percent.
    m_cpuBar->setValue(m_cpuPercent < 0 ? 0 : int(std::lround(m_cpuPercent)));
    m_cpuBar->setFormat(m_cpuPercent < 0 ? QStringLiteral("-") : QStringLiteral("%p%"));

    if (s.memory && s.memory->totalKiB > 0) {
        const quint64 used = s.memory->totalKiB - s.memory->availableKiB;
        // Whole-number division rounds down. With 16384000 KiB in total and 4096000 available,
        // 12288000 are used: the bar shows 75 and the label 12000 MiB of 16000 MiB.
        m_memoryBar->setValue(int(used * 100 / s.memory->totalKiB));
        m_memoryLabel->setText(tr("%1 MiB of %2 MiB in use").arg(used / 1024).arg(s.memory->totalKiB / 1024));
    } else {
        m_memoryBar->setValue(0);
        m_memoryLabel->setText(tr("not available"));
    }

    m_netTable->setRowCount(s.net.size());
    for (int r = 0; r < s.net.size(); ++r) {
        const HostSampler::NetCounters& c = s.net[r];
        QString rx = QStringLiteral("-");
        QString tx = QStringLiteral("-");
        // Interfaces are matched by name, not by row, since they can come and go between samples.
        // A new one finds no match and keeps "-".
        for (const HostSampler::NetCounters& old : m_last.net) {
            // Counters that went back (an interface reset) show no rate.
            if (old.name == c.name && seconds > 0 && c.rxBytes >= old.rxBytes && c.txBytes >= old.txBytes) {
                // 2097152 bytes more after 2 seconds give "1.00 MiB/s".
                rx = rateText(double(c.rxBytes - old.rxBytes) / seconds);
                tx = rateText(double(c.txBytes - old.txBytes) / seconds);
            }
        }
        const QString texts[3] = {c.name, rx, tx};
        for (int col = 0; col < 3; ++col) {
            QTableWidgetItem* item = m_netTable->item(r, col);
            // Items are made once and reused on later samples. The table owns them and deletes
            // those of rows that setRowCount() removes.
            if (!item) {
                item = new QTableWidgetItem;
                m_netTable->setItem(r, col, item);
            }
            item->setText(texts[col]);
        }
    }
    // Only now may the old sample be replaced: the loop above reads both, and c refers into s.
    m_last = std::move(s);
    m_lastMsecs = now;
}

void HostWatch::showEvent(QShowEvent* e)
{
    CSkinnedWindow::showEvent(e);
    // Fills the window without waiting for the first tick. After a time hidden, this sample shows
    // the average over that whole time, because m_last is from before.
    sampleNow();
    m_timer->start();
}

void HostWatch::hideEvent(QHideEvent* e)
{
    // Nothing is read from the source while the window is hidden.
    m_timer->stop();
    CSkinnedWindow::hideEvent(e);
}

} // namespace KIVNS
