/*
 * Shows a GenApi node map as a tree of editors, writes edits back to the nodes and explains
 * refusals in a detail area. A device comes in through showDevice, applyMap takes over its map,
 * rebuild creates the items through addNode, and updateItem reads each value. Edits go through
 * setNodeValue or executeCommand, which queue refreshValues, as one feature can change others. A
 * closed device takes its map with it, so refreshing, writing and showing details ask mapUsable
 * before touching a node. A map given to setNodeMap has focus type 0 and stays the caller's.
 */
#include "PropertyGridPane.h"

#include "ArvNodeMap.h"
#include "DeviceLogicBridge.h"
#include "GenApi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>


namespace KIVNS {

using namespace GenApi;

namespace {

// The item carries the node's name under this role, because the text shown is the display name and
// cannot be used for a lookup.
constexpr int kNameRole = Qt::UserRole;
// Deeper category nesting than this is taken as a loop in the description.
constexpr int kMaxDepth = 16;

QString fromStd(const std::string& s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

std::string toStd(const QString& s)
{
    return s.toUtf8().toStdString();
}

// The value is cast to unsigned first, so the shifts and the hexadecimal form work on the plain
// bits: -1 as a hex number shows sixteen Fs.
QString intText(int64_t v, ERepresentation rep)
{
    const auto u = static_cast<uint64_t>(v);
    switch (rep) {
    case IPV4Address:
        return QStringLiteral("%1.%2.%3.%4").arg((u >> 24) & 255).arg((u >> 16) & 255).arg((u >> 8) & 255).arg(u & 255);
    case MACAddress: {
        QStringList bytes;
        for (int shift = 40; shift >= 0; shift -= 8)
            bytes << QStringLiteral("%1").arg((u >> shift) & 255, 2, 16, QLatin1Char('0')).toUpper();
        return bytes.join(QLatin1Char(':'));
    }
    case HexNumber:
        return QStringLiteral("0x") + QString::number(u, 16).toUpper();
    default:
        return QString::number(v);
    }
}

// Reverses intText, so that text shown in a field can be entered again unchanged. The output may
// be written even when parsing fails; use it only when true is returned.
bool parseInt(const QString& text, ERepresentation rep, int64_t* out)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (rep == IPV4Address) {
        const QStringList parts = t.split(QLatin1Char('.'));
        if (parts.size() != 4)
            return false;
        uint64_t v = 0;
        for (const QString& p : parts) {
            const uint b = p.toUInt(&ok);
            if (!ok || b > 255)
                return false;
            // The first part ends up in the highest byte: parts 1 and 2 make 1 * 256 + 2 = 258 at
            // that point.
            v = (v << 8) | b;
        }
        *out = int64_t(v);
        return true;
    }
    if (rep == MACAddress) {
        const QStringList parts = t.split(QRegularExpression(QStringLiteral("[:-]")));
        if (parts.size() != 6)
            return false;
        uint64_t v = 0;
        for (const QString& p : parts) {
            const uint b = p.toUInt(&ok, 16);
            // The length test refuses a group such as 001, whose number alone would pass.
            if (!ok || b > 255 || p.size() > 2)
                return false;
            v = (v << 8) | b;
        }
        *out = int64_t(v);
        return true;
    }
    // Hexadecimal input is accepted whatever the representation. It is read as unsigned, so
    // sixteen Fs give back -1, which a signed parse would refuse.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const qulonglong v = t.mid(2).toULongLong(&ok, 16);
        *out = int64_t(v);
        return ok;
    }
    *out = t.toLongLong(&ok, 10);
    return ok;
}

// Six significant digits: a value kept in single precision, or worked out
// through a formula, shows what it means and not its rounding noise.
QString floatText(double v)
{
    return QLocale::c().toString(v, 'g', 6);
}

// Reads from the device and may throw, so the caller checks the access mode first and catches.
// Node types without a value, such as commands, give an empty text.
QString valueOf(INode* node)
{
    switch (node->GetPrincipalInterfaceType()) {
    case intfIInteger: {
        CIntegerPtr p(node);
        return intText(p->GetValue(), p->GetRepresentation());
    }
    case intfIFloat:
        return floatText(CFloatPtr(node)->GetValue());
    case intfIBoolean:
        return CBooleanPtr(node)->GetValue() ? QStringLiteral("true") : QStringLiteral("false");
    case intfIString:
        return fromStd(CStringPtr(node)->GetValue());
    case intfIEnumeration: {
        IEnumEntry* e = CEnumerationPtr(node)->GetCurrentEntry();
        return e ? fromStd(e->GetSymbolic()) : QString();
    }
    default:
        return QString();
    }
}

// Texts of the detail area, translated where they are shown.
const char* accessName(EAccessMode m)
{
    switch (m) {
    case NI: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "not implemented");
    case NA: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "not available");
    case WO: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "write only");
    case RO: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "read only");
    case RW: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "read and write");
    default: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "undefined");
    }
}

const char* interfaceName(EInterfaceType t)
{
    switch (t) {
    case intfIInteger: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "Integer");
    case intfIBoolean: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "Boolean");
    case intfICommand: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "Command");
    case intfIFloat: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "Float");
    case intfIString: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "String");
    case intfIRegister: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "Register");
    case intfICategory: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "Category");
    case intfIEnumeration: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "Enumeration");
    case intfIEnumEntry: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "Enumeration entry");
    case intfIPort: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "Port");
    default: return QT_TRANSLATE_NOOP("KIVNS::PropertyGridPane", "Value");
    }
}

} // namespace

PropertyGridPane::PropertyGridPane(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PropertyGridPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Vertical, this);

    m_panel = new QWidget(splitter);
    m_panel->setObjectName(QStringLiteral("wdgParamPanel"));
    auto* panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    m_modeBox = new QComboBox(m_panel);
    m_modeBox->setObjectName(QStringLiteral("comboParamMode"));
    // The three empty entries must exist before retranslate, which only replaces the texts of
    // entries already there. The index of an entry is the mode's number.
    m_modeBox->addItems({QString(), QString(), QString()});
    m_modeBox->setCurrentIndex(m_mode);
    m_refresh = new QPushButton(m_panel);
    m_refresh->setObjectName(QStringLiteral("btnParamRefresh"));
    m_visibility = new QLabel(m_panel);
    top->addWidget(m_visibility);
    top->addWidget(m_modeBox, 1);
    top->addWidget(m_refresh);
    m_tree = new QTreeWidget(m_panel);
    m_tree->setObjectName(QStringLiteral("treeParams"));
    m_tree->setColumnCount(2);
    m_tree->header()->setSectionResizeMode(NameColumn, QHeaderView::Interactive);
    m_tree->header()->resizeSection(NameColumn, 200);
    m_notCurrent = new QLabel(m_panel);
    m_notCurrent->setObjectName(QStringLiteral("lbParamNotCurrent"));
    m_notCurrent->setWordWrap(true);
    m_notCurrent->setStyleSheet(QStringLiteral("QLabel{background-color:#FFF3CD;color:#664D03;padding:4px;}"));
    m_notCurrent->hide();
    panelLayout->addLayout(top);
    panelLayout->addWidget(m_notCurrent);
    panelLayout->addWidget(m_tree, 1);

    m_detail = new QPlainTextEdit(splitter);
    m_detail->setObjectName(QStringLiteral("txtParamDetail"));
    m_detail->setReadOnly(true);
    splitter->addWidget(m_panel);
    splitter->addWidget(m_detail);
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);
    retranslate();

    // activated comes from the user's choice alone, so setDefaultParameterWndMode can set the box
    // without calling itself again.
    connect(m_modeBox, QOverload<int>::of(&QComboBox::activated), this, &PropertyGridPane::setDefaultParameterWndMode);
    connect(m_refresh, &QPushButton::clicked, this, &PropertyGridPane::refreshValues);
    // However the refused edit was left, its refusal stays above the detail
    // of whichever feature is shown next.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { showDetail(item); });

    // The callbacks only queue work for this widget's thread, and the id is copied first because
    // the reference may not live until then. The bridge connects last, when the widgets and
    // callbacks exist.
    m_bridge = std::make_unique<DeviceLogicBridge>();
    m_bridge->onFocus = [this](DeviceLogic::FOCUS_TYPE type, const std::string& id) {
        const QString device = fromStd(id);
        QMetaObject::invokeMethod(this, [this, type, device] { showDevice(type, device); }, Qt::QueuedConnection);
    };
    // A device that was closed takes its map with it: ask again.
    m_bridge->onDeviceList = [this](int, const std::vector<std::string>&, const std::vector<std::string>&) {
        QMetaObject::invokeMethod(this, [this] {
            // With type 0 the pane shows nothing or a map given from outside, and a change in the
            // device list concerns neither.
            if (m_focusType != 0)
                showDevice(m_focusType, m_deviceId);
        }, Qt::QueuedConnection);
    };
    m_bridge->connectWhenReady(this);
}

PropertyGridPane::~PropertyGridPane()
{
    // Goes first, while the members its callbacks use still exist.
    m_bridge.reset();
}

void PropertyGridPane::retranslate()
{
    const QString modes[] = {tr("Beginner"), tr("Expert"), tr("Guru")};
    for (int i = 0; i < 3; ++i)
        m_modeBox->setItemText(i, modes[i]);
    m_refresh->setText(tr("Refresh"));
    m_visibility->setText(tr("Visibility"));
    m_tree->setHeaderLabels({tr("Feature"), tr("Value")});
    showCurrency();
}

void PropertyGridPane::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // The only buttons in the tree are those of the command nodes.
        for (QPushButton* button : m_tree->findChildren<QPushButton*>())
            button->setText(tr("Execute"));
        // The detail is put together anew, including the last refusal, which is kept as a function
        // and so comes out in the new language.
        showDetail(m_tree->currentItem());
    }
    QWidget::changeEvent(event);
}

// The box is set even when the mode stays the same, so both always agree. A changed mode needs a
// rebuild because nodes outside the old visibility have no item in the tree.
void PropertyGridPane::setDefaultParameterWndMode(int mode)
{
    if (mode < BeginnerMode || mode > GuruMode)
        return;
    m_modeBox->setCurrentIndex(mode);
    if (mode == m_mode)
        return;
    m_mode = mode;
    rebuild();
}

int PropertyGridPane::parameterWndMode() const
{
    return m_mode;
}

void PropertyGridPane::setPanelWidgetVisiable(bool visible)
{
    m_panel->setVisible(visible);
}

// isHidden tells the panel's own state, which isVisible would not while a parent is still hidden.
bool PropertyGridPane::isPanelWidgetVisible() const
{
    return !m_panel->isHidden();
}

void PropertyGridPane::setAllDetailWidgetVisiable(bool visible)
{
    m_detail->setVisible(visible);
}

bool PropertyGridPane::isAllDetailWidgetVisible() const
{
    return !m_detail->isHidden();
}

// Asks DeviceLogic anew on each call and keeps no result, which is what lets mapUsable notice that
// a device was closed or opened again. Focus types other than camera and card have no map.
INodeMap* PropertyGridPane::deviceMap(int focusType, const QString& id)
{
    if (focusType == DeviceLogic::FOCUS_CAMERA)
        return DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CAMERA, toStd(id), DeviceLogic::NODEMAP_DEVICE);
    if (focusType == DeviceLogic::FOCUS_CARD)
        return DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CARD, toStd(id), DeviceLogic::NODEMAP_CARD);
    return nullptr;
}

void PropertyGridPane::showDevice(int focusType, const QString& id)
{
    // A command may be closing the device, so its map is not fetched now. The request is only
    // remembered, the latest one winning, and setDeviceCommandRunning carries it out afterwards.
    // The stale mark then forces a full rebuild even if the map is the same. A request with type 0
    // passes, as it needs no map and just empties the pane.
    if (m_commandRunning && focusType != 0) {
        m_focusType = focusType;
        m_deviceId = id;
        m_stale = true;
        return;
    }
    INodeMap* map = deviceMap(focusType, id);
    // The same device reported again (opened, grabbing started or stopped,
    // values imported): its values and access modes are read again in the
    // tree the operator is looking at.
    if (map && map == m_map && id == m_deviceId && focusType == m_focusType && !m_stale) {
        refreshValues();
        return;
    }
    applyMap(map, id, focusType);
}

void PropertyGridPane::setNodeMap(INodeMap* map, const QString& deviceId)
{
    applyMap(map, deviceId, 0);
}

// The last values are kept by node name and mean something only for one map of one device, so a
// change of either drops them. They survive a plain rebuild, which lets an offline device still
// show what was read.
void PropertyGridPane::applyMap(INodeMap* map, const QString& deviceId, int focusType)
{
    if (map != m_map || deviceId != m_deviceId)
        m_lastValues.clear();
    // A refusal names a feature of the device it was made on, shown again
    // or not at all.
    if (!map || deviceId != m_deviceId || focusType != m_focusType) {
        m_lastError = nullptr;
        m_refusedNode.clear();
    }
    // The device opened again: its new map counts the writes from here.
    const bool newMap = map != m_map;
    // Must come before writesOf, which counts on the current map. A refusal that outlives the
    // reopening would otherwise be compared with a count from the old map.
    m_map = map;
    if (newMap && !m_refusedNode.isEmpty())
        m_refusedWrites = writesOf(m_refusedNode);
    m_deviceId = deviceId;
    m_focusType = focusType;
    m_stale = false;
    rebuild();
}

// While this is set, device maps are left alone and a focus change is only noted. Clearing it asks
// for the device again, as the command may have replaced its map.
void PropertyGridPane::setDeviceCommandRunning(bool running)
{
    m_commandRunning = running;
    if (!running && m_focusType != 0)
        showDevice(m_focusType, m_deviceId);
}

// Tells whether nodes may be touched now. It has a side effect: when the device no longer has the
// map held here, the pointer is dropped at once, so later calls cannot reach it, and a new
// showDevice is queued.
bool PropertyGridPane::mapUsable()
{
    if (!m_map || (m_commandRunning && m_focusType != 0))
        return false;
    // A map given from outside is the caller's to keep alive.
    if (m_focusType == 0)
        return true;
    if (deviceMap(m_focusType, m_deviceId) == m_map)
        return true;
    // The device was closed (or opened again): its old map is gone. The tree
    // is rebuilt later, as an editor of it may be the caller.
    m_map = nullptr;
    m_stale = true;
    QTimer::singleShot(0, this, [this] { showDevice(m_focusType, m_deviceId); });
    return false;
}

INodeMap* PropertyGridPane::nodeMap() const
{
    return m_map;
}

QString PropertyGridPane::deviceId() const
{
    return m_deviceId;
}

// Gives null without a map or for an unknown name. It does not test whether the map is still
// alive; that is mapUsable's part and comes first.
INode* PropertyGridPane::nodeOf(const QString& name) const
{
    return m_map ? m_map->GetNode(toStd(name)) : nullptr;
}

// Only a camera that clearly answers "0" counts as offline; any other answer lets the reads go
// ahead.
bool PropertyGridPane::deviceOffline() const
{
    return m_focusType == DeviceLogic::FOCUS_CAMERA
           && DeviceLogic::GetCameraInfo(toStd(m_deviceId), DeviceLogic::CAM_INFO_ONLINE) == "0";
}

// Clearing the tree destroys its editors, so this must not run inside the signal of one of them;
// paths that start there queue it.
void PropertyGridPane::rebuild()
{
    m_tree->clear();
    // Only a refusal outlives the tree: a description's fault is found again.
    if (m_refusedNode.isEmpty())
        m_lastError = nullptr;
    // Only a starting value: updateItem may lower it to Unreadable during the walk, which is why
    // showCurrency comes at the end.
    m_currency = m_map && deviceOffline() ? Currency::Offline : Currency::Current;
    if (!m_map) {
        m_detail->setPlainText(lastError());
        showCurrency();
        return;
    }
    // Held over the whole walk, so no other user of the map changes a node between two reads.
    AutoLock lock(m_map->GetLock());
    try {
        // With a Root category the tree follows the description's own nesting. Without one, the
        // features are listed flat and categories are left out.
        INode* root = m_map->GetNode("Root");
        if (root) {
            NodeList_t children;
            root->GetChildren(children, ctReadingChildren);
            for (INode* child : children)
                addNode(nullptr, child, 0);
        } else {
            NodeList_t nodes;
            m_map->GetNodes(nodes);
            for (INode* node : nodes)
                if (node->IsFeature() && node->GetPrincipalInterfaceType() != intfICategory)
                    addNode(nullptr, node, 0);
        }
    } catch (const GenICam::GenericException& e) {
        // The text is copied out because the exception ends with this block. Items added before
        // the fault stay in the tree. The fault belongs to the description and not to one feature,
        // so no refused node is kept with it.
        m_lastError = [fault = QString::fromUtf8(e.GetDescription())] { return fault; };
        m_refusedNode.clear();
    }
    // The values were read whole: a refusal they answer ends with them.
    endAnsweredRefusal();
    m_detail->setPlainText(lastError());
    m_tree->expandAll();
    showCurrency();
}

// Adds the node, and for a category whatever is below it, unless its visibility or missing
// implementation rules it out.
void PropertyGridPane::addNode(QTreeWidgetItem* parent, INode* node, int depth)
{
    if (!node || depth > kMaxDepth)
        return;
    const EVisibility vis = node->GetVisibility();
    // Relies on GenApi numbering the levels upwards: in mode 1, beginner (0) and expert (1) nodes
    // appear and guru (2) nodes do not.
    if (vis == Invisible || int(vis) > m_mode || !IsImplemented(node))
        return;
    const EInterfaceType type = node->GetPrincipalInterfaceType();
    const QString name = fromStd(node->GetName());
    QString shown = fromStd(node->GetDisplayName());
    if (shown.isEmpty())
        shown = name;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(NameColumn, shown);
    item->setToolTip(NameColumn, fromStd(node->GetToolTip()));
    item->setData(NameColumn, kNameRole, name);

    if (type == intfICategory) {
        NodeList_t children;
        node->GetChildren(children, ctReadingChildren);
        for (INode* child : children)
            addNode(item, child, depth + 1);
        // A category whose content was all filtered out is removed again. This can only be known
        // after its children were tried.
        if (item->childCount() == 0)
            delete item;
        return;
    }

    // The handlers capture the node's name and not its pointer, so an editor that outlives its map
    // looks the node up again instead of using freed memory.
    QWidget* editor = nullptr;
    switch (type) {
    case intfIBoolean: {
        auto* box = new QCheckBox;
        connect(box, &QCheckBox::clicked, this, [this, name](bool on) {
            setNodeValue(name, on ? QStringLiteral("true") : QStringLiteral("false"));
        });
        editor = box;
        break;
    }
    case intfIEnumeration: {
        auto* box = new QComboBox;
        connect(box, QOverload<int>::of(&QComboBox::activated), this, [this, name, box](int index) {
            setNodeValue(name, box->itemText(index));
        });
        editor = box;
        break;
    }
    case intfICommand: {
        auto* button = new QPushButton(tr("Execute"));
        connect(button, &QPushButton::clicked, this, [this, name] { executeCommand(name); });
        editor = button;
        break;
    }
    case intfIInteger:
    case intfIFloat:
    case intfIString: {
        auto* edit = new QLineEdit;
        connect(edit, &QLineEdit::editingFinished, this, [this, name, edit] {
            // editingFinished comes on Enter and again when the focus leaves. Clearing the mark
            // before the write keeps one edit from being written twice, and a field left untouched
            // writes nothing.
            if (edit->isModified()) {
                edit->setModified(false);
                setNodeValue(name, edit->text());
            }
        });
        // A new value typed for a refused feature answers its refusal.
        connect(edit, &QLineEdit::textEdited, this, [this, name] {
            if (name == m_refusedNode)
                clearRefusal();
        });
        editor = edit;
        break;
    }
    default:
        break;
    }
    // The tree takes ownership of the editor. Types without one, such as registers, show their
    // value as plain text in the column.
    if (editor) {
        editor->setObjectName(QStringLiteral("edit_") + name);
        m_tree->setItemWidget(item, ValueColumn, editor);
    }
    // Comes after the editor is attached, since showValue fills the editor it finds on the item.
    updateItem(item);
}

// Reads one node and passes the result to showValue. A failed read does not stop the others: each
// item is tried on its own, and one failure marks the whole pane as Unreadable.
void PropertyGridPane::updateItem(QTreeWidgetItem* item)
{
    const QString name = item->data(NameColumn, kNameRole).toString();
    INode* node = nodeOf(name);
    if (!node) {
        if (QWidget* editor = m_tree->itemWidget(item, ValueColumn))
            editor->setEnabled(false);
        return;
    }
    // A device known to be lost is not asked: each read would only fail.
    if (m_currency == Currency::Offline) {
        showValue(item, m_lastValues.value(name), false, false);
        return;
    }
    const EAccessMode access = node->GetAccessMode();
    // Not being readable in the current state is no fault, so the old value is forgotten instead
    // of being shown as outdated. A write-only node stays editable with an empty value.
    if (!IsReadable(access)) {
        m_lastValues.remove(name);
        showValue(item, QString(), true, IsWritable(access));
        return;
    }
    try {
        const QString value = valueOf(node);
        m_lastValues.insert(name, value);
        showValue(item, value, true, IsWritable(access));
    } catch (const GenICam::GenericException&) {
        // Why a read failed is no value: the last value read stays, marked.
        m_currency = Currency::Unreadable;
        showValue(item, m_lastValues.value(name), false, false);
    }
}

// A value that is not current is greyed and its editor disabled, so no edit can start from an
// outdated value.
void PropertyGridPane::showValue(QTreeWidgetItem* item, const QString& value, bool current, bool writable)
{
    const QString name = item->data(NameColumn, kNameRole).toString();
    // An empty variant removes the colour again, and the item returns to the style's default.
    const QVariant grey = current ? QVariant() : QVariant(palette().brush(QPalette::Disabled, QPalette::Text));
    item->setData(NameColumn, Qt::ForegroundRole, grey);
    QWidget* editor = m_tree->itemWidget(item, ValueColumn);
    if (!editor) {
        item->setText(ValueColumn, value);
        item->setData(ValueColumn, Qt::ForegroundRole, grey);
        return;
    }
    editor->setEnabled(current && writable);
    // Filling an editor must not look like an edit to anything connected to it.
    const QSignalBlocker block(editor);
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        // What the operator is typing is theirs until they end the edit.
        if (!edit->isModified()) {
            edit->setText(value);
            edit->setCursorPosition(0);
        }
    } else if (auto* box = qobject_cast<QCheckBox*>(editor)) {
        // Without a value read, a flag is neither set nor cleared.
        const bool unknown = value.isEmpty() && !box->isEnabled();
        box->setTristate(unknown);
        box->setCheckState(unknown ? Qt::PartiallyChecked
                                   : value == QLatin1String("true") ? Qt::Checked : Qt::Unchecked);
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        QStringList symbols;
        for (int i = 0; i < combo->count(); ++i)
            symbols << combo->itemText(i);
        // The list on screen is kept for comparison, so the box is refilled only when the entries
        // differ. A value that is not current keeps the old entries and asks the device nothing.
        const QStringList shown = symbols;
        if (current) {
            symbols.clear();
            try {
                StringList_t names;
                CEnumerationPtr(nodeOf(name))->GetSymbolics(names);
                for (const auto& s : names)
                    symbols << fromStd(s);
            } catch (const GenICam::GenericException&) {
            }
        }
        // A value the node does not list, or one read before a failed query, is still added so
        // that it can be shown.
        if (!value.isEmpty() && !symbols.contains(value))
            symbols << value;
        if (shown != symbols) {
            combo->clear();
            combo->addItems(symbols);
        }
        // An empty value is not in the list, so the index is -1 and nothing is selected.
        combo->setCurrentIndex(symbols.indexOf(value));
    }
}

void PropertyGridPane::showCurrency()
{
    switch (m_currency) {
    case Currency::Offline:
        m_notCurrent->setText(tr("%1 is offline: the values shown are the last ones read and are not current.")
                                  .arg(m_deviceId));
        break;
    case Currency::Unreadable:
        m_notCurrent->setText(tr("Some values could not be read: their names are greyed, and they show the last "
                                 "value read, which is not current."));
        break;
    case Currency::Current:
        m_notCurrent->clear();
        break;
    }
    m_notCurrent->setVisible(m_currency != Currency::Current);
}

void PropertyGridPane::refreshValues()
{
    if (!mapUsable())
        return;
    // Starts from the best state again, so the banner disappears once all reads succeed.
    m_currency = deviceOffline() ? Currency::Offline : Currency::Current;
    AutoLock lock(m_map->GetLock());
    QTreeWidgetItemIterator it(m_tree);
    // Items with children are categories and hold no value. Empty categories were removed by
    // addNode, so an item without children is a feature.
    for (; *it; ++it)
        if ((*it)->childCount() == 0)
            updateItem(*it);
    // The detail area never contradicts the fields read just now.
    endAnsweredRefusal();
    showCurrency();
    showDetail(m_tree->currentItem());
}

// Walks the tree from the top and returns the first match. A feature hidden by the current mode
// has no item and gives null.
QTreeWidgetItem* PropertyGridPane::itemOf(const QString& nodeName) const
{
    QTreeWidgetItemIterator it(m_tree);
    for (; *it; ++it)
        if ((*it)->data(NameColumn, kNameRole).toString() == nodeName)
            return *it;
    return nullptr;
}

QWidget* PropertyGridPane::editorOf(const QString& nodeName) const
{
    QTreeWidgetItem* item = itemOf(nodeName);
    return item ? m_tree->itemWidget(item, ValueColumn) : nullptr;
}

// Returns what the editor shows, not what the device holds, so it includes text still being typed.
// A flag without a known value gives an empty text.
QString PropertyGridPane::valueText(const QString& nodeName) const
{
    QTreeWidgetItem* item = itemOf(nodeName);
    if (!item)
        return {};
    QWidget* editor = m_tree->itemWidget(item, ValueColumn);
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        return edit->text();
    if (auto* box = qobject_cast<QCheckBox*>(editor)) {
        if (box->checkState() == Qt::PartiallyChecked)
            return QString();
        return box->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        return combo->currentText();
    return item->text(ValueColumn);
}

// The check is asked before each write and each command. An empty function, or one that returns an
// empty text, allows it.
void PropertyGridPane::setWriteCheck(std::function<Reason(const QString& deviceId)> check)
{
    m_writeCheck = std::move(check);
}

// The text is produced once here to see whether there is one. Callers can then simply test the
// result as true or false.
PropertyGridPane::Reason PropertyGridPane::writeRefusal() const
{
    Reason reason = m_writeCheck ? m_writeCheck(m_deviceId) : Reason();
    return reason && !reason().isEmpty() ? reason : Reason();
}

// Writes the text to the node and returns whether the node took it. On every path a refresh is
// queued and nodeWritten is sent, with an empty last argument on success; nodeValueChanged follows
// only a successful write.
bool PropertyGridPane::setNodeValue(const QString& nodeName, const QString& text)
{
    // mapUsable must come first, as nodeOf would use the old pointer of a closed device.
    INode* node = mapUsable() ? nodeOf(nodeName) : nullptr;
    bool ok = false;
    // Each refusal is kept as its parts and said again in the language of
    // the moment; the device's own words stay as it gave them.
    Reason error;
    // These functions run long after this call has returned, so they capture everything by value.
    // The translation happens inside them, each time the text is wanted.
    const auto notSet = [nodeName, text](Reason why) {
        return [nodeName, text, why] { return tr("%1 was not set to \"%2\": %3").arg(nodeName, text, why()); };
    };
    const auto notAValue = [nodeName, text] {
        return [nodeName, text] { return tr("\"%1\" is not a value of %2").arg(text, nodeName); };
    };
    if (!node) {
        error = [nodeName] { return tr("No node %1").arg(nodeName); };
    } else if (Reason refusal = writeRefusal()) {
        error = notSet(std::move(refusal));
    } else {
        try {
            AutoLock lock(m_map->GetLock());
            switch (node->GetPrincipalInterfaceType()) {
            case intfIInteger: {
                CIntegerPtr p(node);
                int64_t v = 0;
                if (!parseInt(text, p->GetRepresentation(), &v)) {
                    error = notAValue();
                    break;
                }
                // The second argument asks the node to verify, so a value out of range or a node
                // that is not writable throws and ends up as a refusal below.
                p->SetValue(v, true);
                ok = true;
                break;
            }
            case intfIFloat: {
                bool parsed = false;
                // The C locale matches floatText, so 1.5 is read the same in any interface
                // language.
                const double v = QLocale::c().toDouble(text.trimmed(), &parsed);
                if (!parsed) {
                    error = notAValue();
                    break;
                }
                CFloatPtr(node)->SetValue(v, true);
                ok = true;
                break;
            }
            case intfIBoolean:
                // Any text other than "true" and "1" writes false; nothing is refused as
                // unreadable here.
                CBooleanPtr(node)->SetValue(text == QLatin1String("true") || text == QLatin1String("1"), true);
                ok = true;
                break;
            case intfIString:
                CStringPtr(node)->SetValue(toStd(text), true);
                ok = true;
                break;
            case intfIEnumeration:
                CEnumerationPtr(node)->FromString(toStd(text), true);
                ok = true;
                break;
            default:
                error = [nodeName] { return tr("%1 holds no value").arg(nodeName); };
                break;
            }
        } catch (const GenICam::GenericException& e) {
            error = notSet([why = QString::fromUtf8(e.GetDescription())] { return why; });
        }
    }
    // Selectors change other nodes; every value is read again, and a refused
    // one shows what the device keeps. Queued: the editor that asked may
    // still be inside its own signal.
    QTimer::singleShot(0, this, [this] { refreshValues(); });
    // The error is settled before the signals go out, so a receiver that asks for lastError gets
    // the result of this write.
    if (ok) {
        m_lastError = nullptr;
        m_refusedNode.clear();
        emit nodeValueChanged(nodeName);
    } else {
        refuse(nodeName, std::move(error));
    }
    emit nodeWritten(nodeName, text, lastError());
    return ok;
}

// Success means that the node accepted the command. Nothing here waits for the device to finish
// it.
bool PropertyGridPane::executeCommand(const QString& nodeName)
{
    Reason error;
    const auto notExecuted = [nodeName](Reason why) {
        return [nodeName, why] { return tr("%1 was not executed: %2").arg(nodeName, why()); };
    };
    // The pointer is invalid both for a missing node and for one that is no command, so one test
    // covers both.
    CCommandPtr command(mapUsable() ? nodeOf(nodeName) : nullptr);
    if (!command.IsValid()) {
        error = [nodeName] { return tr("%1 is not a command").arg(nodeName); };
    } else if (Reason refusal = writeRefusal()) {
        error = notExecuted(std::move(refusal));
    } else {
        try {
            AutoLock lock(m_map->GetLock());
            command->Execute(true);
        } catch (const GenICam::GenericException& e) {
            error = notExecuted([why = QString::fromUtf8(e.GetDescription())] { return why; });
        }
    }
    // The function itself serves as the flag: it is empty unless one of the steps above refused.
    if (error) {
        refuse(nodeName, std::move(error));
        emit nodeWritten(nodeName, QString(), lastError());
        return false;
    }
    m_lastError = nullptr;
    m_refusedNode.clear();
    QTimer::singleShot(0, this, [this] { refreshValues(); });
    emit nodeValueChanged(nodeName);
    emit nodeWritten(nodeName, QString(), QString());
    return true;
}

// Writes text that was typed but not yet confirmed, for instance while the cursor is still in the
// field. The mark is cleared first, so the later editingFinished does not write it again.
// setNodeValue queues its refresh, so it does not rebuild the tree under this iterator.
void PropertyGridPane::finishEditing()
{
    QTreeWidgetItemIterator it(m_tree);
    for (; *it; ++it) {
        auto* edit = qobject_cast<QLineEdit*>(m_tree->itemWidget(*it, ValueColumn));
        if (edit && edit->isModified()) {
            edit->setModified(false);
            setNodeValue((*it)->data(NameColumn, kNameRole).toString(), edit->text());
        }
    }
}

QString PropertyGridPane::lastError() const
{
    return m_lastError ? m_lastError() : QString();
}

void PropertyGridPane::clearRefusal()
{
    m_lastError = nullptr;
    m_refusedNode.clear();
    showDetail(m_tree->currentItem());
}

void PropertyGridPane::refuse(const QString& nodeName, Reason error)
{
    m_lastError = std::move(error);
    m_refusedNode = nodeName;
    // Taken after the failed attempt, so that this attempt itself does not count as the answer to
    // the refusal.
    m_refusedWrites = writesOf(nodeName);
    // Above the selected feature's detail at once, a refused command's too.
    showDetail(m_tree->currentItem());
}

// An empty result means the count is unknown, not zero.
std::optional<uint64_t> PropertyGridPane::writesOf(const QString& nodeName) const
{
    // A device command may be closing the device and freeing its map.
    if (m_commandRunning && m_focusType != 0)
        return std::nullopt;
    // Only a map that counts writes tells those of other callers.
    const auto* counted = dynamic_cast<const ArvNodeMap*>(m_map);
    // Without a map the cast gives null, so this case ends as unknown too.
    return counted ? std::optional<uint64_t>(counted->WriteCount(toStd(nodeName))) : std::nullopt;
}

// Ends the refusal once the feature was written by anyone. Refused at a count of 7, it stays while
// the count is 7 and goes when it reads 8. If either count is unknown, the refusal stays.
void PropertyGridPane::endAnsweredRefusal()
{
    if (m_refusedNode.isEmpty() || !m_refusedWrites)
        return;
    if (const std::optional<uint64_t> writes = writesOf(m_refusedNode); writes && *writes != *m_refusedWrites) {
        m_lastError = nullptr;
        m_refusedNode.clear();
    }
}

QString PropertyGridPane::detailText() const
{
    return m_detail->toPlainText();
}

void PropertyGridPane::showDetail(QTreeWidgetItem* item)
{
    // While a device command runs, mapUsable says no and the area shows only the last refusal, if
    // there is one.
    INode* node = item && mapUsable() ? nodeOf(item->data(NameColumn, kNameRole).toString()) : nullptr;
    if (!node) {
        m_detail->setPlainText(lastError());
        return;
    }
    QStringList lines;
    // A refused value is the first thing the operator reads.
    if (const QString error = lastError(); !error.isEmpty())
        lines << error << QString();
    // Lines gathered before a failed read stay, and the reason is added below them.
    try {
        const EInterfaceType type = node->GetPrincipalInterfaceType();
        lines << tr("Name: %1").arg(fromStd(node->GetName()));
        lines << tr("Display name: %1").arg(fromStd(node->GetDisplayName()));
        lines << tr("Type: %1").arg(tr(interfaceName(type)));
        // A lost device is not asked for what it allows.
        if (m_currency != Currency::Offline) {
            lines << tr("Access: %1").arg(tr(accessName(node->GetAccessMode())));
            // The limits are read from the node and can change with other settings, so they are
            // fetched anew each time, and only while the node is readable.
            if (type == intfIInteger && IsReadable(node)) {
                CIntegerPtr p(node);
                lines << tr("Range: %1 to %2, step %3").arg(p->GetMin()).arg(p->GetMax()).arg(p->GetInc());
                if (!p->GetUnit().empty())
                    lines << tr("Unit: %1").arg(fromStd(p->GetUnit()));
            } else if (type == intfIFloat && IsReadable(node)) {
                CFloatPtr p(node);
                lines << tr("Range: %1 to %2").arg(floatText(p->GetMin()), floatText(p->GetMax()));
                if (!p->GetUnit().empty())
                    lines << tr("Unit: %1").arg(fromStd(p->GetUnit()));
            }
        }
        const QString description = fromStd(node->GetDescription());
        if (!description.isEmpty())
            lines << QString() << description;
    } catch (const GenICam::GenericException& e) {
        lines << QString::fromUtf8(e.GetDescription());
    }
    m_detail->setPlainText(lines.join(QLatin1Char('\n')));
}

} // namespace KIVNS
