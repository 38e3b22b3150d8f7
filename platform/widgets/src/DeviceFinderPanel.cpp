/*
 * Lists frame grabbers and cameras in a tree grouped by interface, with a table of details for the
 * current one. The bridge reports ids, readDevices() fetches their fields on the reporting thread,
 * and setDevices() is queued to the GUI thread, where it replaces m_devices and rebuilds the tree.
 * Tree items carry an id and a kind; menus, double clicks and the details look the id up in
 * m_devices through infoOf(). Connecting, grabbing and file commands leave the panel as signals,
 * so a state shown here changes when a new list arrives, not when the command is chosen.
 */
#include "DeviceFinderPanel.h"

#include "CSkinnedWindow.h"
#include "DeviceLogicBridge.h"

#include <QActionGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace KIVNS {

namespace {

// Holds the device id, or a prefixed group name on interface items; selection, folding and lookups
// all go by it.
constexpr int kIdRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;

DeviceFinderPanel::MenuHook& menuHookSlot()
{
    static DeviceFinderPanel::MenuHook hook;
    return hook;
}

QString fromStd(const std::string& s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

std::string toStd(const QString& s)
{
    return s.toUtf8().toStdString();
}

int toInt(const std::string& s)
{
    bool ok = false;
    const int v = fromStd(s).toInt(&ok);
    // Text that is not a whole number, an empty answer included, gives -1 instead of 0, so it
    // cannot pass for a type numbered 0.
    return ok ? v : -1;
}

QString cardInterface(int type)
{
    switch (type) {
    case DeviceLogic::CARD_TYPE_GIGE: return QStringLiteral("GigE Vision");
    case DeviceLogic::CARD_TYPE_USB3: return QStringLiteral("USB3 Vision");
    case DeviceLogic::CARD_TYPE_COAXPRESS: return QStringLiteral("CoaXPress");
    case DeviceLogic::CARD_TYPE_CAMERALINK: return QStringLiteral("CameraLink");
    default: return QStringLiteral("Other");
    }
}

// The returned text is also the key of the tree's group. Cards and cameras of one interface share
// a group because both functions spell it alike, so a change of wording has to be made in both.
QString cameraInterface(int type)
{
    switch (type) {
    case DeviceLogic::CAMERA_TL_SIMULATED: return QStringLiteral("Simulated");
    case DeviceLogic::CAMERA_TL_GIGE: return QStringLiteral("GigE Vision");
    case DeviceLogic::CAMERA_TL_USB3: return QStringLiteral("USB3 Vision");
    case DeviceLogic::CAMERA_TL_CAMERALINK: return QStringLiteral("CameraLink");
    default: return QStringLiteral("Other");
    }
}

bool isCameraLink(const DeviceFinderPanel::DeviceInfo& d)
{
    // The type number comes from one enumeration for cards and from another for cameras, so it
    // means something only together with the card flag.
    return !d.card && d.type == DeviceLogic::CAMERA_TL_CAMERALINK;
}

// The rule of DeviceLogic's CAM_INFO_STATE, the one every view names.
DeviceLogic::CAMERA_STATE stateOf(const DeviceFinderPanel::DeviceInfo& d)
{
    return DeviceLogic::CameraStateOf(d.online, d.open, d.grabbing);
}

QString stateText(const DeviceFinderPanel::DeviceInfo& d)
{
    // Translated through the panel's own tr(), as a free function has no translation context of
    // its own.
    switch (stateOf(d)) {
    case DeviceLogic::CAMERA_STATE_OFFLINE: return DeviceFinderPanel::tr("Offline");
    case DeviceLogic::CAMERA_STATE_GRABBING: return DeviceFinderPanel::tr("Grabbing");
    case DeviceLogic::CAMERA_STATE_OPEN: return DeviceFinderPanel::tr("Open");
    default: return DeviceFinderPanel::tr("Closed");
    }
}

QIcon stateIcon(const DeviceFinderPanel::DeviceInfo& d)
{
    QColor c;
    switch (stateOf(d)) {
    case DeviceLogic::CAMERA_STATE_OFFLINE: c = QColor(150, 150, 150); break;
    case DeviceLogic::CAMERA_STATE_GRABBING: c = QColor(75, 210, 149); break;
    case DeviceLogic::CAMERA_STATE_OPEN: c = QColor(45, 140, 240); break;
    default: c = QColor(210, 210, 210); break;
    }
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(c);
    // Cards are drawn as squares and cameras as circles, while the colour shows the state for
    // both.
    if (d.card)
        p.drawRect(QRectF(1.5, 1.5, 9, 9));
    else
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    return QIcon(pm);
}

} // namespace

DeviceFinderPanel::DeviceFinderPanel(QWidget* parent)
    : QWidget(parent)
    , m_baudRate(QStringLiteral("115200"))
{
    setObjectName(QStringLiteral("DeviceFinderPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Vertical, this);

    m_tree = new QTreeWidget(splitter);
    m_tree->setObjectName(QStringLiteral("treeDevices"));
    m_tree->setColumnCount(2);
    m_tree->header()->setSectionResizeMode(DeviceColumn, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(StateColumn, QHeaderView::ResizeToContents);
    // Otherwise the last column would take up the spare width that is meant for the device names.
    m_tree->header()->setStretchLastSection(false);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click connects or disconnects; it does not fold.
    m_tree->setExpandsOnDoubleClick(false);

    m_detail = new QTableWidget(0, 2, splitter);
    m_detail->setObjectName(QStringLiteral("tblDeviceDetail"));
    m_detail->horizontalHeader()->setStretchLastSection(true);
    m_detail->verticalHeader()->hide();
    m_detail->setEditTriggers(QAbstractItemView::NoEditTriggers);
    splitter->addWidget(m_tree);
    splitter->addWidget(m_detail);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);
    retranslate();

    // The position is relative to the viewport, so the viewport maps it to the screen. Nothing
    // opens over empty space, and an interface item ends in popupMenu(), where its id matches no
    // device.
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QTreeWidgetItem* item = m_tree->itemAt(pos))
            popupMenu(item->data(DeviceColumn, kIdRole).toString(), m_tree->viewport()->mapToGlobal(pos));
    });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { onDoubleClicked(item); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { onCurrentChanged(item); });

    m_bridge = std::make_unique<DeviceLogicBridge>();
    // The handler is in place before connectWhenReady() is called below, so the first report
    // already finds it.
    m_bridge->onDeviceList = [this](int, const std::vector<std::string>& cards, const std::vector<std::string>& cameras) {
        QStringList cardIds;
        QStringList cameraIds;
        for (const std::string& id : cards)
            cardIds << fromStd(id);
        for (const std::string& id : cameras)
            cameraIds << fromStd(id);
        // Read on the report thread, so the GUI thread does not wait on DeviceLogic.
        const QVector<DeviceInfo> devices = readDevices(cardIds, cameraIds);
        // The list travels by value inside the queued call, and with this as the context Qt drops
        // the call if the panel is destroyed first.
        QMetaObject::invokeMethod(this, [this, devices] { setDevices(devices); }, Qt::QueuedConnection);
    };
    m_bridge->connectWhenReady(this);
}

DeviceFinderPanel::~DeviceFinderPanel()
{
    // The bridge's callback captures this, so the bridge goes first, while the panel's members
    // still exist.
    m_bridge.reset();
}

void DeviceFinderPanel::retranslate()
{
    m_tree->setHeaderLabels({tr("Device"), tr("State")});
    m_detail->setHorizontalHeaderLabels({tr("Item"), tr("Value")});
}

void DeviceFinderPanel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The headers are set again here, and the list below is passed as a copy because
        // setDevices() assigns its argument to m_devices.
        retranslate();
        // The states and the detail rows are translated as they are made.
        setDevices(QVector<DeviceInfo>(m_devices));
    }
    QWidget::changeEvent(event);
}

// Asks DeviceLogic for each field separately and returns cards first, then cameras, in the order
// of the ids. It touches no widgets, as it is called outside the GUI thread.
QVector<DeviceFinderPanel::DeviceInfo> DeviceFinderPanel::readDevices(const QStringList& cardIds, const QStringList& cameraIds)
{
    QVector<DeviceInfo> out;
    for (const QString& id : cardIds) {
        const std::string s = toStd(id);
        DeviceInfo d;
        d.id = id;
        d.card = true;
        d.model = fromStd(DeviceLogic::GetCardInfo(s, DeviceLogic::CARD_INFO_MODEL));
        d.vendor = fromStd(DeviceLogic::GetCardInfo(s, DeviceLogic::CARD_INFO_VENDOR));
        d.serial = fromStd(DeviceLogic::GetCardInfo(s, DeviceLogic::CARD_INFO_SERIAL));
        d.cameraId = fromStd(DeviceLogic::GetCardInfo(s, DeviceLogic::CARD_INFO_CAMERA_ID));
        d.type = toInt(DeviceLogic::GetCardInfo(s, DeviceLogic::CARD_INFO_TYPE));
        d.open = DeviceLogic::GetCardInfo(s, DeviceLogic::CARD_INFO_OPENED) == "1";
        out.push_back(d);
    }
    for (const QString& id : cameraIds) {
        const std::string s = toStd(id);
        DeviceInfo d;
        d.id = id;
        d.model = fromStd(DeviceLogic::GetCameraInfo(s, DeviceLogic::CAM_INFO_MODEL));
        d.vendor = fromStd(DeviceLogic::GetCameraInfo(s, DeviceLogic::CAM_INFO_VENDOR));
        d.serial = fromStd(DeviceLogic::GetCameraInfo(s, DeviceLogic::CAM_INFO_SERIAL));
        d.cardId = fromStd(DeviceLogic::GetCameraInfo(s, DeviceLogic::CAM_INFO_CARD_ID));
        d.type = toInt(DeviceLogic::GetCameraInfo(s, DeviceLogic::CAM_INFO_TL_TYPE));
        d.ip = fromStd(DeviceLogic::GetCameraInfo(s, DeviceLogic::CAM_INFO_IP_ADDRESS));
        d.mac = fromStd(DeviceLogic::GetCameraInfo(s, DeviceLogic::CAM_INFO_MAC_ADDRESS));
        // Only an explicit "0" means offline, so an empty answer counts as online; opened and
        // grabbing need an explicit "1".
        d.online = DeviceLogic::GetCameraInfo(s, DeviceLogic::CAM_INFO_ONLINE) != "0";
        d.open = DeviceLogic::GetCameraInfo(s, DeviceLogic::CAM_INFO_OPENED) == "1";
        d.grabbing = DeviceLogic::GetCameraInfo(s, DeviceLogic::CAM_INFO_GRABBING) == "1";
        out.push_back(d);
    }
    return out;
}

// Rebuilds the whole tree from the list. Items are destroyed on the way, so the selection and the
// folded branches are remembered by id and looked up again afterwards. Runs on the GUI thread.
void DeviceFinderPanel::setDevices(const QVector<DeviceInfo>& devices)
{
    const QString selected = m_tree->currentItem() ? m_tree->currentItem()->data(DeviceColumn, kIdRole).toString() : QString();
    // Collects what the user has folded at both levels that can have children: interface groups at
    // the top and cards holding cameras below. A childless item is passed over, since it has
    // nothing to fold.
    QSet<QString> folded;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = m_tree->topLevelItem(i);
        if (!top->isExpanded())
            folded.insert(top->data(DeviceColumn, kIdRole).toString());
        for (int j = 0; j < top->childCount(); ++j)
            if (top->child(j)->childCount() > 0 && !top->child(j)->isExpanded())
                folded.insert(top->child(j)->data(DeviceColumn, kIdRole).toString());
    }

    // clear() and setCurrentItem() make the tree report a changed current item. With the flag set
    // onCurrentChanged() ignores that, so a refresh does not empty the details in between or send
    // a new focus to DeviceLogic.
    m_rebuilding = true;
    m_devices = devices;
    m_tree->clear();
    QHash<QString, QTreeWidgetItem*> groups;
    QHash<QString, QTreeWidgetItem*> cards;
    auto groupItem = [&](const QString& name) {
        // A reference into the hash: a name seen for the first time gets a null entry, which is
        // filled right here, so each interface gets one group and only when some device needs it.
        QTreeWidgetItem*& g = groups[name];
        if (!g) {
            g = new QTreeWidgetItem(m_tree, {name});
            // The prefix keeps a group's id apart from device ids while still letting its folded
            // state be found again after a rebuild.
            g->setData(DeviceColumn, kIdRole, QStringLiteral("interface:") + name);
            g->setData(DeviceColumn, kKindRole, int(InterfaceItem));
            // Enabled but not selectable, as a group stands for no device.
            g->setFlags(Qt::ItemIsEnabled);
        }
        return g;
    };
    auto fill = [](QTreeWidgetItem* item, const DeviceInfo& d) {
        item->setText(DeviceColumn, d.id);
        item->setText(StateColumn, stateText(d));
        item->setIcon(DeviceColumn, stateIcon(d));
        item->setToolTip(DeviceColumn, d.model.isEmpty() ? d.id : d.model + QStringLiteral(" (") + d.id + QLatin1Char(')'));
        item->setData(DeviceColumn, kIdRole, d.id);
        item->setData(DeviceColumn, kKindRole, int(d.card ? CardItem : CameraItem));
    };
    // All cards are placed before any camera, so a camera finds its card whatever the order of the
    // list.
    for (const DeviceInfo& d : m_devices) {
        if (!d.card)
            continue;
        auto* item = new QTreeWidgetItem(groupItem(cardInterface(d.type)));
        fill(item, d);
        cards.insert(d.id, item);
    }
    for (const DeviceInfo& d : m_devices) {
        if (d.card)
            continue;
        // A camera whose card is listed hangs under that card. With no card id, or one that is not
        // in the list, value() gives null and the camera goes into the group of its own interface.
        QTreeWidgetItem* parent = cards.value(d.cardId);
        auto* item = new QTreeWidgetItem(parent ? parent : groupItem(cameraInterface(d.type)));
        fill(item, d);
    }
    // Everything is opened first and the remembered branches are folded after that, so devices
    // that are new in the list show up unfolded. Remembered ids that are gone find no item and are
    // skipped.
    m_tree->expandAll();
    for (const QString& id : folded)
        if (QTreeWidgetItem* item = itemOf(id))
            item->setExpanded(false);
    // If the selected device has vanished this is null, which clears both the current item and the
    // details.
    QTreeWidgetItem* current = selected.isEmpty() ? nullptr : itemOf(selected);
    m_tree->setCurrentItem(current);
    m_rebuilding = false;
    showDetail(current ? infoOf(selected) : nullptr);
}

QVector<DeviceFinderPanel::DeviceInfo> DeviceFinderPanel::devices() const
{
    return m_devices;
}

// Returns null for an unknown id, which includes those of interface items. The pointer goes into
// m_devices and is valid until the next setDevices(), so callers that emit signals or open a
// dialog take a copy first.
const DeviceFinderPanel::DeviceInfo* DeviceFinderPanel::infoOf(const QString& id) const
{
    for (const DeviceInfo& d : m_devices)
        if (d.id == id)
            return &d;
    return nullptr;
}

QTreeWidgetItem* DeviceFinderPanel::itemOf(const QString& id) const
{
    // Walks the tree at every depth, since a camera may sit under a group or under a card.
    QTreeWidgetItemIterator it(m_tree);
    for (; *it; ++it)
        if ((*it)->data(DeviceColumn, kIdRole).toString() == id)
            return *it;
    return nullptr;
}

QTreeWidget* DeviceFinderPanel::deviceTree() const
{
    return m_tree;
}

void DeviceFinderPanel::fillMenu(QMenu& menu, const DeviceInfo& d)
{
    // The actions capture the id by value: while the menu is open a queued setDevices() may
    // replace m_devices, and a reference to d would then dangle. Which entries are enabled is
    // settled as the menu is filled.
    const QString id = d.id;
    if (d.card) {
        // A GigE card is a network card with no connection to open, so its settings are the one
        // entry; onDoubleClicked() leaves such cards alone for the same reason.
        if (d.type == DeviceLogic::CARD_TYPE_GIGE) {
            menu.addAction(tr("Network Card Property Setting"), this, [this, id] { emit Card_NetworkCardPropertySetting(id); });
            return;
        }
        menu.addAction(tr("Connect"), this, [this, id] { emit Card_Connect(id); })->setEnabled(!d.open);
        menu.addAction(tr("Disconnect"), this, [this, id] { emit Card_Disconnect(id); })->setEnabled(d.open);
        menu.addSeparator();
        menu.addAction(tr("Export Config File"), this, [this, id] { emit Card_ExportConfigFile(id); })->setEnabled(d.open);
        menu.addAction(tr("Import Config File"), this, [this, id] { emit Card_ImportConfigFile(id); })->setEnabled(d.open);
        return;
    }
    if (isCameraLink(d)) {
        // The camera answers only through its open frame grabber.
        const DeviceInfo* grabber = infoOf(d.cardId);
        // A grabber that is not in the list does not block the camera; one that is listed but
        // closed does.
        const bool reachable = !grabber || grabber->open;
        menu.addAction(tr("Connect"), this, [this, id] { emit CLCam_Connect(id, QString(), m_baudRate); })
            ->setEnabled(!d.open && reachable);
        menu.addAction(tr("Disconnect"), this, [this, id] { emit CLCam_Disconnect(id); })->setEnabled(d.open);
        QMenu* rates = menu.addMenu(tr("Baud Rate"));
        // The group makes the rates exclusive, so choosing one unchecks the other.
        auto* group = new QActionGroup(rates);
        for (const QString& rate : clBaudRates()) {
            QAction* a = rates->addAction(rate, this, [this, rate] { m_baudRate = rate; });
            a->setCheckable(true);
            a->setChecked(rate == m_baudRate);
            group->addAction(a);
        }
        // The rate is passed along when connecting, so it can be changed only while the camera is
        // closed. m_baudRate belongs to the panel, so the choice holds for the next Camera Link
        // connection of any camera, not just this one.
        rates->setEnabled(!d.open);
    } else {
        menu.addAction(tr("Connect"), this, [this, id] { emit Cam_Connect(id); })->setEnabled(!d.open && d.online);
        menu.addAction(tr("Disconnect"), this, [this, id] { emit Cam_Disconnect(id); })->setEnabled(d.open);
    }
    menu.addSeparator();
    // A camera that lost its connection can still stop grabbing and hand
    // out the description it was opened with, but no more.
    const bool usable = d.open && d.online && !d.grabbing;
    // An open, online and idle camera can start; once it grabs, only stopping and saving the XML
    // remain of the entries from here to the attribute export. The same two remain if it goes
    // offline during a grab.
    menu.addAction(tr("Start Grab"), this, [this, id] { emit Cam_StartGrab(id); })->setEnabled(usable);
    menu.addAction(tr("Stop Grab"), this, [this, id] { emit Cam_StopGrab(id); })->setEnabled(d.grabbing);
    menu.addSeparator();
    menu.addAction(tr("Save GenICam XML"), this, [this, id] { emit Cam_SaveGenICamXML(id); })->setEnabled(d.open);
    menu.addAction(tr("Import Attribute"), this, [this, id] { emit Cam_ImportAttribute(id); })->setEnabled(usable);
    menu.addAction(tr("Export Attribute"), this, [this, id] { emit Cam_ExportAttribute(id); })->setEnabled(usable);
    // Cards have returned above, so the type is a camera type here.
    if (d.type == DeviceLogic::CAMERA_TL_GIGE) {
        menu.addSeparator();
        menu.addAction(tr("IP Config"), this, [this, id] { showCameraIpConfigDlg(id); });
    }
}

void DeviceFinderPanel::popupMenu(const QString& id, const QPoint& globalPos)
{
    const DeviceInfo* d = infoOf(id);
    if (!d)
        return;
    QMenu menu(this);
    // The menu is filled before any event loop runs, so d is still valid; it is not used after
    // that.
    fillMenu(menu, *d);
    // The hook stands in for the user: it gets the finished menu and returns an action, and a
    // disabled one is not triggered, just as it could not be clicked.
    if (const MenuHook& hook = menuHookSlot()) {
        QAction* chosen = hook(menu);
        if (chosen && chosen->isEnabled())
            chosen->trigger();
        return;
    }
    menu.exec(globalPos);
}

void DeviceFinderPanel::onDoubleClicked(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const DeviceInfo* found = infoOf(item->data(DeviceColumn, kIdRole).toString());
    if (!found)
        return;
    // A copy, because a slot connected to the signals below might bring in a new list and replace
    // the entry that found points to.
    const DeviceInfo d = *found;
    if (d.card) {
        if (d.type == DeviceLogic::CARD_TYPE_GIGE)
            return;
        if (d.open)
            emit Card_Disconnect(d.id);
        else
            emit Card_Connect(d.id);
    } else if (isCameraLink(d)) {
        const DeviceInfo* grabber = infoOf(d.cardId);
        // Follows the rule of the menu: an open camera is disconnected, and a closed one is
        // connected unless its listed grabber is closed, in which case the double click does
        // nothing.
        if (d.open)
            emit CLCam_Disconnect(d.id);
        else if (!grabber || grabber->open)
            emit CLCam_Connect(d.id, QString(), m_baudRate);
    } else if (d.open) {
        emit Cam_Disconnect(d.id);
    } else if (d.online) {
        // A closed camera that is offline gets no signal at all.
        emit Cam_Connect(d.id);
    }
}

void DeviceFinderPanel::onCurrentChanged(QTreeWidgetItem* item)
{
    if (m_rebuilding)
        return;
    // An interface item or no item gives null: the details are emptied, while DeviceLogic keeps
    // the focus it had.
    const DeviceInfo* d = item ? infoOf(item->data(DeviceColumn, kIdRole).toString()) : nullptr;
    showDetail(d);
    if (d)
        DeviceLogic::SetFocus(d->card ? DeviceLogic::FOCUS_CARD : DeviceLogic::FOCUS_CAMERA, toStd(d->id));
}

void DeviceFinderPanel::showDetail(const DeviceInfo* d)
{
    // Dropping to zero rows deletes the old items, so nothing of the previous device is left over
    // when the new one has fewer rows.
    m_detail->setRowCount(0);
    if (!d)
        return;
    QVector<QPair<QString, QString>> rows;
    rows.push_back({tr("Id"), d->id});
    rows.push_back({tr("Model"), d->model});
    rows.push_back({tr("Vendor"), d->vendor});
    rows.push_back({tr("Serial"), d->serial});
    rows.push_back({tr("Interface"), d->card ? cardInterface(d->type) : cameraInterface(d->type)});
    rows.push_back({tr("State"), stateText(*d)});
    // The links between card and camera and the addresses get a row only when they are known; the
    // general rows above are shown even when their value is empty.
    if (d->card) {
        if (!d->cameraId.isEmpty())
            rows.push_back({tr("Camera"), d->cameraId});
    } else {
        if (!d->cardId.isEmpty())
            rows.push_back({tr("Card"), d->cardId});
        if (!d->ip.isEmpty())
            rows.push_back({tr("IP address"), d->ip});
        if (!d->mac.isEmpty())
            rows.push_back({tr("MAC address"), d->mac});
    }
    m_detail->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        m_detail->setItem(r, 0, new QTableWidgetItem(rows[r].first));
        m_detail->setItem(r, 1, new QTableWidgetItem(rows[r].second));
    }
}

QVector<QStringList> DeviceFinderPanel::detailRows() const
{
    QVector<QStringList> rows;
    // item() is not null here because showDetail() fills both cells of each row it makes.
    for (int r = 0; r < m_detail->rowCount(); ++r)
        rows.push_back({m_detail->item(r, 0)->text(), m_detail->item(r, 1)->text()});
    return rows;
}

void DeviceFinderPanel::setCamWigVisiable(bool visible)
{
    m_tree->setVisible(visible);
}

bool DeviceFinderPanel::isCamWigVisible() const
{
    // isHidden() reports the tree's own setting, so the answer is right even while the panel
    // itself is not on screen; isDetilWigVisible() does the same for the table.
    return !m_tree->isHidden();
}

void DeviceFinderPanel::setDetilWigVisiable(bool visible)
{
    m_detail->setVisible(visible);
}

bool DeviceFinderPanel::isDetilWigVisible() const
{
    return !m_detail->isHidden();
}

QStringList DeviceFinderPanel::clBaudRates()
{
    return {QStringLiteral("9600"),   QStringLiteral("19200"),  QStringLiteral("38400"),  QStringLiteral("57600"),
            QStringLiteral("115200"), QStringLiteral("230400"), QStringLiteral("460800"), QStringLiteral("921600")};
}

void DeviceFinderPanel::setCLBaudRate(const QString& rate)
{
    // A rate outside the offered list is ignored and the previous one stays, so the menu has an
    // entry to check.
    if (clBaudRates().contains(rate))
        m_baudRate = rate;
}

QString DeviceFinderPanel::clBaudRate() const
{
    return m_baudRate;
}

void DeviceFinderPanel::showCameraIpConfigDlg(const QString& id)
{
    const DeviceInfo* found = infoOf(id);
    if (!found || found->card)
        return;
    // Copied because dialog.exec() runs an event loop in which a queued setDevices() can replace
    // m_devices.
    const DeviceInfo d = *found;
    CSkinnedWindow dialog(this);
    dialog.setText(tr("IP Config"));
    dialog.setIconHidden(true);
    auto* form = new QFormLayout;
    auto addRow = [&](const QString& name, const QString& value, const char* objectName) {
        // An unknown value is shown as "none" so that the row does not look broken.
        auto* label = new QLabel(value.isEmpty() ? tr("none") : value, dialog.contentArea());
        label->setObjectName(QString::fromLatin1(objectName));
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(name, label);
    };
    addRow(tr("Camera"), d.id, "lbIpCamera");
    addRow(tr("Model"), d.model, "lbIpModel");
    addRow(tr("Interface"), cameraInterface(d.type), "lbIpInterface");
    addRow(tr("IP address"), d.ip, "lbIpAddress");
    addRow(tr("MAC address"), d.mac, "lbIpMac");
    auto* close = new QPushButton(tr("Confirm"), dialog.contentArea());
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    // The skinned window's close button only emits this signal; without the connection it would do
    // nothing.
    QObject::connect(&dialog, &CSkinnedWindow::onCloseButtonClicked, &dialog, &QDialog::reject);
    // Relies on the CSkinnedWindow constructor giving the content area a QVBoxLayout; the cast
    // does not check it, so the two must be changed together.
    auto* layout = static_cast<QVBoxLayout*>(dialog.contentArea()->layout());
    layout->addLayout(form);
    layout->addWidget(close, 0, Qt::AlignRight);
    dialog.exec();
}

void DeviceFinderPanel::setMenuTestHook(MenuHook hook)
{
    menuHookSlot() = std::move(hook);
}

} // namespace KIVNS
