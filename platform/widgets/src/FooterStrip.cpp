/*
 * Shows a passing message on the left and a line of device counts on the right. A device list
 * report is counted on DeviceLogic's report thread, and the finished counts are queued to the GUI
 * thread, where the label is written. The last counts are kept so that the line can be built again
 * when the language changes.
 */
#include "FooterStrip.h"

#include "DeviceLogicBridge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace KIVNS {

namespace {

// Grabbing cameras count as open too: one offline, one open and one grabbing give 3 cameras, 2
// open, 1 grabbing, 1 offline. A camera in another state adds to the total alone.
FooterStrip::DeviceCounts countDevices(const std::vector<std::string>& cards, const std::vector<std::string>& cameras)
{
    FooterStrip::DeviceCounts c;
    c.cards = int(cards.size());
    c.cameras = int(cameras.size());
    for (const std::string& id : cameras) {
        switch (QString::fromStdString(DeviceLogic::GetCameraInfo(id, DeviceLogic::CAM_INFO_STATE)).toInt()) {
        case DeviceLogic::CAMERA_STATE_OFFLINE: ++c.offlineCameras; break;
        case DeviceLogic::CAMERA_STATE_GRABBING: ++c.grabbingCameras; ++c.openCameras; break;
        case DeviceLogic::CAMERA_STATE_OPEN: ++c.openCameras; break;
        default: break;
        }
    }
    for (const std::string& id : cards)
        if (DeviceLogic::GetCardInfo(id, DeviceLogic::CARD_INFO_OPENED) == "1")
            ++c.openCards;
    return c;
}

} // namespace

FooterStrip::FooterStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FooterStrip"));
    setMinimumHeight(24);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lbFooterMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_devices = new QLabel(this);
    m_devices->setObjectName(QStringLiteral("lbFooterDevices"));
    m_devices->setTextFormat(Qt::PlainText);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_devices);

    m_messageTimer = new QTimer(this);
    m_messageTimer->setSingleShot(true);
    connect(m_messageTimer, &QTimer::timeout, m_message, &QLabel::clear);

    setDeviceCounts({});
    m_bridge = std::make_unique<DeviceLogicBridge>();
    // Set before connectWhenReady(), because connect() registers only the handlers it finds set.
    m_bridge->onDeviceList = [this](int, const std::vector<std::string>& cards, const std::vector<std::string>& cameras) {
        // Counted on the report thread, so the GUI thread does not wait on DeviceLogic.
        const DeviceCounts counts = countDevices(cards, cameras);
        // The counts travel by value, and with this as the context Qt drops a queued call whose
        // strip is gone.
        QMetaObject::invokeMethod(this, [this, counts] { setDeviceCounts(counts); }, Qt::QueuedConnection);
    };
    m_bridge->connectWhenReady(this);
}

FooterStrip::~FooterStrip()
{
    // Ends the reports while the strip is still whole, since the handler uses this.
    m_bridge.reset();
}

void FooterStrip::showMessage(const QString& text, int timeoutMs)
{
    m_message->setText(text);
    // Starting again replaces the time left from an earlier message. Without a timeout the timer
    // must stop, or the earlier message's timeout would clear this text.
    if (timeoutMs > 0)
        m_messageTimer->start(timeoutMs);
    else
        m_messageTimer->stop();
}

QString FooterStrip::message() const
{
    return m_message->text();
}

void FooterStrip::changeEvent(QEvent* event)
{
    // setDeviceCounts() assigns its argument to m_counts, so it is given a copy and not a
    // reference to m_counts itself.
    if (event->type() == QEvent::LanguageChange)
        setDeviceCounts(DeviceCounts(m_counts));
    QWidget::changeEvent(event);
}

void FooterStrip::setDeviceCounts(const DeviceCounts& c)
{
    m_counts = c;
    m_devices->setText(tr("Cameras: %1 (open %2, grabbing %3, offline %4)    Frame grabbers: %5 (open %6)")
                           .arg(c.cameras)
                           .arg(c.openCameras)
                           .arg(c.grabbingCameras)
                           .arg(c.offlineCameras)
                           .arg(c.cards)
                           .arg(c.openCards));
}

QString FooterStrip::deviceText() const
{
    return m_devices->text();
}

} // namespace KIVNS
