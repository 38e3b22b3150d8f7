/*
 * Writes the settings of a camera's node map to an attribute file, or writes records read from
 * such a file back into the camera, on a thread of its own. The caller sets the export or import
 * parameters before starting the thread; run picks the direction from m_export, and progress and
 * errors leave as msgInfo signals, the verdict as onEnd. Export lets NodeMapWalker collect the
 * records and AttributeXmlFile write them. Import walks the record tree, writes one feature at a
 * time and saves the user set at the end. Both use lostConnection to tell a lost camera from a
 * single feature that failed.
 */
#include "InOutNodeMapThread.h"

#include "AttributeXmlFile.h"
#include "GenApi.h"
#include "NodeMapWalker.h"
#include "NodeRecord.h"

#include <QStringList>

#include <charconv>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

using namespace GenApi;

namespace {

constexpr auto kWriteSettle = std::chrono::milliseconds(50);
constexpr int kFirstCount = 5;
// The device layer notices a lost connection within a fraction of this.
constexpr auto kLossReportWait = std::chrono::seconds(5);
constexpr auto kLossReportPoll = std::chrono::milliseconds(50);

// Accepts a number only if it fills the whole text: "12" passes, while "12 ", "12abc", "+12" and
// an empty text fail, as does a value too large for T. from_chars ignores the locale, so the
// decimal point is a dot on every system.
template <class T>
bool parseWhole(const std::string& s, T& value)
{
    if (s.empty())
        return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

// The type codes are those NodeMapWalker sets: 2 integer, 3 boolean, 5 float, 6 string, 9
// enumeration. Its codes 8 and 11, category and port, carry no value.
bool holdsValue(int type)
{
    return type == 2 || type == 3 || type == 5 || type == 6 || type == 9;
}

void settle()
{
    QThread::msleep(std::chrono::duration_cast<std::chrono::milliseconds>(kWriteSettle).count());
}

} // namespace

std::optional<uint32_t> parseIPv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    uint32_t result = 0;
    for (const QString& part : parts) {
        unsigned byte = 0;
        if (!parseWhole(part.toStdString(), byte) || byte > 255)
            return std::nullopt;
        result = (result << 8) | byte;
    }
    return result;
}

// Counts the records with access mode 4, the code for readable and writable features, in the whole
// tree including the root.
int settingCount(const NodeRecord& root)
{
    int count = root.accessMode() == 4 ? 1 : 0;
    for (const NodeRecord* child : root.childList())
        if (child)
            count += settingCount(*child);
    return count;
}

InOutNodeMapThread::InOutNodeMapThread(QObject* parent) : QThread(parent) {}

// The thread must have ended before its members go. A running import sees the stop flag between
// two records; an export does not look at it, so wait lasts until the export is done.
InOutNodeMapThread::~InOutNodeMapThread()
{
    requestStop();
    wait();
}

// Only the pointer to the root is kept, so the node map has to outlive the run. The same holds for
// both pointers given to setImportParam.
void InOutNodeMapThread::setExportParam(INode* root, const QString& filePath, const QString& cameraId)
{
    m_root = root;
    m_filePath = filePath;
    m_cameraId = cameraId;
    m_export = true;
}

void InOutNodeMapThread::setImportParam(NodeRecord* root, INodeMap* nodeMap)
{
    m_importRoot = root;
    m_nodeMap = nodeMap;
    m_export = false;
}

void InOutNodeMapThread::requestStop()
{
    m_stop = true;
}

// The check returns the reason for a lost connection, or an empty text while there is none. It is
// called on this thread during a run, so it has to be set before the start.
void InOutNodeMapThread::setConnectionCheck(ConnectionCheck check)
{
    m_connectionCheck = std::move(check);
}

void InOutNodeMapThread::run()
{
    try {
        if (m_export) {
            exportNodeMap();
            return;
        }
        importNodeMap();
        return;
    } catch (const GenICam::GenericException& e) {
        emit msgInfo(QString(), QString::fromUtf8(e.GetDescription()), 0, 300);
    } catch (const std::exception& e) {
        emit msgInfo(QString(), QString::fromUtf8(e.what()), 0, 300);
    }
    // Reached only after an exception: exportNodeMap and importNodeMap emit onEnd themselves when
    // they return normally, so each run reports its end once.
    emit onEnd(false, m_export);
}

void InOutNodeMapThread::exportNodeMap()
{
    m_silentUnreported = false;
    emit msgInfo(QString(), QString(), 10, 110);
    NodeRecord root;
    NodeMapWalker walker;
    walker.setLossCheck([this](bool noAnswer) { return lostConnection(noAnswer); });
    walker.setCameraId(m_cameraId);
    QString lost;
    // The walker handles errors of single features itself. What arrives here comes from the root
    // node or its lock; it is reported as a loss if the connection check confirms one, and
    // otherwise goes on to run.
    try {
        lost = walker.collect(&root, m_root);
    } catch (const GenICam::GenericException& e) {
        lost = lostConnection(isNoAnswer(e));
        if (lost.isEmpty())
            throw;
    }
    // A camera lost after its last read leaves values that are no longer
    // its own: the file is only written for a camera that answered throughout.
    if (lost.isEmpty() && m_connectionCheck)
        lost = m_connectionCheck();
    if (!lost.isEmpty()) {
        emit msgInfo(QString(), lost, 8, 300);
        emit msgInfo(QString(), lost, 10, 300);
        emit onEnd(false, m_export);
        return;
    }
    QString error;
    const int result = AttributeXmlFile().writeFile(&root, m_filePath, m_cameraId, &error);
    emit msgInfo(QString(), error, 10, 300);
    // Without a root the walker returns an empty tree, so a written file alone does not count as
    // success.
    emit onEnd(result == 0 && m_root != nullptr, m_export);
}

void InOutNodeMapThread::importNodeMap()
{
    // Both belong to one run, so an earlier import's failures, or its fruitless wait for a loss
    // report, do not affect this one.
    m_failures = 0;
    m_silentUnreported = false;
    if (!m_importRoot || !m_nodeMap) {
        emit onEnd(false, m_export);
        return;
    }
    {
        // The values go in as one transfer: nobody else writes the map meanwhile.
        AutoLock lock(m_nodeMap->GetLock());
        int count = kFirstCount;
        importNode(m_importRoot, m_nodeMap, &count);
        // A stopped import, a lost camera's too, keeps the user set the
        // camera had: part of a file does not become its start-up state.
        if (!m_stop)
            saveUserSet(m_nodeMap);
        else if (m_nodeMap->GetNode("UserSetSave"))
            emit msgInfo(QStringLiteral("UserSetSave"), tr("the import was stopped"), 0, 300);
    }
    // Emitted after the block above has released the lock. Failures of saveUserSet are already
    // counted.
    emit onEnd(m_failures == 0 && !m_stop, m_export);
}

// Writes a record before its children, so the features below a selector follow the selector's own
// value. count grows by one for each child visited and goes out with the messages as a running
// number. A refused feature is counted and the walk goes on; a stop or a lost camera ends it at
// every level.
void InOutNodeMapThread::importNode(const NodeRecord* record, INodeMap* nodeMap, int* count)
{
    if (m_stop)
        return;
    if (record->accessMode() == 4 && !holdsValue(record->type())) {
        ++m_failures;
        emit msgInfo(record->name(), tr("its type is not imported"), 1, *count);
    } else if (record->accessMode() == 4) {
        const QString& name = record->name();
        INode* node = nodeMap->GetNode(name.toStdString());
        // Only what an export can have produced is written: visible features
        // that can be read and written.
        if (!node || !node->IsFeature() || node->GetVisibility() >= Invisible || node->GetAccessMode() != RW) {
            ++m_failures;
            emit msgInfo(name, tr("not a writable feature of this camera"), 2, *count);
        } else {
            try {
                if (!importValue(record, node, *count))
                    ++m_failures;
            } catch (const GenICam::GenericException& e) {
                // A value the camera refuses raises an error of its own kind;
                // a camera that does not answer raises a runtime or timeout
                // error.
                const QString lost = lostConnection(isNoAnswer(e));
                if (!lost.isEmpty()) {
                    // What the camera would say now is only that it does
                    // not answer: the rest is not tried.
                    m_stop = true;
                    emit msgInfo(QString(), lost, 8, *count);
                    return;
                }
                ++m_failures;
                emit msgInfo(name, QString::fromUtf8(e.GetDescription()), 0, *count);
            }
        }
    }
    for (const NodeRecord* child : record->childList()) {
        // Counted whether or not the child holds a setting, so the number follows the position in
        // the tree.
        ++*count;
        importNode(child, nodeMap, count);
        if (m_stop)
            return;
    }
}

// Returns false if the value was refused, which counts as a failure. Keeping the camera's own
// value returns true and does not. Errors raised by the camera leave as exceptions and are sorted
// by importNode.
bool InOutNodeMapThread::importValue(const NodeRecord* record, INode* node, int count)
{
    const QString& name = record->name();
    const std::string text = record->value().toStdString();
    const auto refused = [&](const char* why) {
        emit msgInfo(name, QString::fromLatin1(why), 0, count);
        return false;
    };
    const auto written = [&] {
        emit msgInfo(name, QString(), 9, count);
        return true;
    };
    const auto kept = [&] {
        emit msgInfo(name, tr("the camera keeps its own value"), 1, count);
        return true;
    };

    switch (record->type()) {
    case 2: {
        CIntegerPtr value(node);
        value->GetValue();
        switch (value->GetRepresentation()) {
        case Linear:
        case PureNumber: {
            // The transport-layer features of a GigE camera are the host's
            // business; an attribute file does not move a camera on the network.
            if (name.startsWith(QLatin1String("Gev")))
                return kept();
            int64_t v = 0;
            if (!parseWhole(text, v))
                return refused("Not a decimal integer");
            value->SetValue(v, true);
            break;
        }
        // Other hexadecimal values were exported with a 0x prefix and are not written back. Only
        // the names in isIPv4Name were exported in dotted form.
        case HexNumber: {
            if (!isIPv4Name(name))
                return kept();
            const std::optional<uint32_t> address = parseIPv4(record->value());
            if (!address)
                return refused("Not an IPv4 address");
            value->SetValue(static_cast<int64_t>(*address), true);
            break;
        }
        case IPV4Address: {
            const std::optional<uint32_t> address = parseIPv4(record->value());
            if (!address)
                return refused("Not an IPv4 address");
            value->SetValue(static_cast<int64_t>(*address), true);
            break;
        }
        // Other representations, such as a logarithmic one or a MAC address, are not written.
        default:
            return kept();
        }
        settle();
        // After the pause the value is read past the cache, so an error that shows only on reading
        // back still counts against this feature.
        value->GetValue(true, true);
        return written();
    }
    case 3: {
        CBooleanPtr value(node);
        value->GetValue();
        int64_t v = 0;
        // The export writes "1" or "0"; any other whole number except zero also means true.
        if (!parseWhole(text, v))
            return refused("Not a decimal integer");
        value->SetValue(v != 0, true);
        settle();
        value->GetValue(true, true);
        return written();
    }
    case 5: {
        CFloatPtr value(node);
        value->GetValue();
        double v = 0;
        if (!parseWhole(text, v))
            return refused("Not a number");
        value->SetValue(v, true);
        settle();
        value->GetValue(true, true);
        return written();
    }
    case 6: {
        CStringPtr value(node);
        value->GetValue();
        value->SetValue(text, true);
        settle();
        value->GetValue(true, true);
        return written();
    }
    default: {
        // An enumeration: importNode lets only types that hold a value here.
        CEnumerationPtr value(node);
        // The file holds the symbolic name of the entry, and the number behind it is looked up in
        // this camera.
        IEnumEntry* entry = value->GetEntryByName(text);
        if (!entry) {
            emit msgInfo(name, tr("\"%1\" is not one of its values").arg(record->value()), 2, count);
            return false;
        }
        value->SetIntValue(entry->GetValue(), true);
        settle();
        value->GetIntValue(true, true);
        return written();
    }
    }
}

// Returns the reason if the camera is lost and an empty text otherwise. After an error that means
// no answer, it asks again every 50 ms for up to 5 s, about a hundred times. If no loss is
// reported by then, m_silentUnreported keeps later silent features in the same run from each
// costing another 5 s.
QString InOutNodeMapThread::lostConnection(bool noAnswer)
{
    if (!m_connectionCheck)
        return {};
    QString reason = m_connectionCheck();
    if (!reason.isEmpty() || !noAnswer || m_silentUnreported)
        return reason;
    // The device layer notices a lost connection a moment after the camera
    // fell silent.
    const auto deadline = std::chrono::steady_clock::now() + kLossReportWait;
    while (std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(std::chrono::duration_cast<std::chrono::milliseconds>(kLossReportPoll).count());
        reason = m_connectionCheck();
        if (!reason.isEmpty())
            return reason;
    }
    m_silentUnreported = true;
    return {};
}

// Stores the imported values in the user set the selector stands on. Nothing is saved, and no
// failure counted, if the camera has no selector or it stands on Default. An error of the camera
// is counted, so it turns the result of the import into a failure.
void InOutNodeMapThread::saveUserSet(INodeMap* nodeMap)
{
    try {
        INode* selector = nodeMap->GetNode("UserSetSelector");
        if (!selector)
            return;
        const gcstring current = CEnumEntryPtr(CEnumerationPtr(selector)->GetCurrentEntry(false, false))->GetSymbolic();
        if (current == "Default")
            return;
        if (INode* save = nodeMap->GetNode("UserSetSave"))
            CCommandPtr(save)->Execute(true);
    } catch (const GenICam::GenericException& e) {
        ++m_failures;
        emit msgInfo(QStringLiteral("UserSetSave"), QString::fromUtf8(e.GetDescription()), 0, 300);
    }
}
