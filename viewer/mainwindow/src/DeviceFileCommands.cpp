/*
 * Moves device settings between devices and files: the GenICam XML, camera attributes, and the
 * config of a frame grabber. Each command asks for a path through chooseFile(), does its work and
 * then reports, by a journal line and a short hint on success and by an error text otherwise.
 * Attribute transfers run in the window's InOutNodeMapThread while a toast is up; grabber files go
 * through the window's runWorker(). The shared state, such as focus, node map thread and closing
 * flag, belongs to MorvaneMain, which must outlive this object. Results of a run are gathered in
 * locals of the command, so a command ends its thread before it returns.
 */
#include "DeviceFileCommands.h"

#include "AttributeXmlFile.h"
#include "CHintToast.h"
#include "GenApi.h"
#include "GrabberConfigFile.h"
#include "InOutNodeMapThread.h"
#include "JournalPanel.h"
#include "KivSaveFile.h"
#include "MorvaneMain.h"
#include "NodeRecord.h"
#include "PropertyGridPane.h"
#include "SaveFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <string>

// The texts are the window's: they are translated as its own.

namespace {

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace

DeviceFileCommands::DeviceFileCommands(MorvaneMain& window)
    : m_window(window)
{
}

// The focused device is answered from the window's own state, without asking the device layer. Any
// other id is looked up by its model name, first as a camera, then as a card. An id that neither
// lookup knows gets the current focus type, which may be FOCUS_NONE.
FOCUS_TYPE DeviceFileCommands::deviceKind(const QString& id) const
{
    if (id == m_window.m_focusId && m_window.m_focusType != DeviceLogic::FOCUS_NONE)
        return static_cast<FOCUS_TYPE>(m_window.m_focusType);
    const std::string key = utf8(id);
    if (!m_window.m_api.GetCameraInfo(key, DeviceLogic::CAM_INFO_MODEL).empty())
        return DeviceLogic::FOCUS_CAMERA;
    if (!m_window.m_api.GetCardInfo(key, DeviceLogic::CARD_INFO_MODEL).empty())
        return DeviceLogic::FOCUS_CARD;
    return static_cast<FOCUS_TYPE>(m_window.m_focusType);
}

void DeviceFileCommands::saveGeniCamXML(const QString& camId)
{
    const FOCUS_TYPE type = deviceKind(camId);
    const DeviceLogic::AttrLayoutXML* description = m_window.m_api.GetAttrLayoutXML(type, utf8(camId));
    if (!description)
        return;
    // Copied before the dialog: the device may close while it is up.
    const std::string content = description->GetContent();
    // The suffix comes from the device and ends up in a file name and a dialog filter, so only
    // ASCII letters and digits are kept: ".xml" becomes "xml", "*.zip" becomes "zip". If nothing
    // is left, "xml" is used.
    QString suffix;
    for (const QChar c : QString::fromStdString(description->GetSuffix()))
        if (c.isLetterOrNumber() && c.unicode() < 128)
            suffix += c;
    if (suffix.isEmpty())
        suffix = QStringLiteral("xml");

    const QString path = chooseFile(true, MorvaneMain::tr("Save GeniCam config file"),
                                    proposedFileName(type, camId) + QLatin1Char('.') + suffix,
                                    QStringLiteral("*.") + suffix);
    if (path.isEmpty())
        return;
    // An empty result of write() means success; anything else is the reason shown to the user.
    if (const QString failed = KIVNS::KivSaveFile::write(path, QByteArray::fromStdString(content)); !failed.isEmpty()) {
        showNotWritten(camId, MorvaneMain::tr("Save XML failed!"), path, failed);
        return;
    }
    m_window.journal(KIVNS::JournalPanel::Info,
            MorvaneMain::tr("GenICam XML of %1 saved to %2").arg(camId, QDir::toNativeSeparators(path)));
    showDoneHint(MorvaneMain::tr("Save XML successfully!"), path);
}

// For a card, the attributes are those of the camera connected to it. The command runs to its end
// before returning, but the window keeps handling events while the toast is up.
void DeviceFileCommands::exportAttributes(FOCUS_TYPE type, const QString& id)
{
    // Asked before beginTransfer(): a refusal here leaves no transfer to close.
    GenApi::INodeMap* map = attributeMap(type, id, MorvaneMain::tr("Attribute export failed!"));
    if (!map)
        return;
    m_window.beginTransfer();
    // The guard runs on every return below, a cancelled dialog included, so each beginTransfer()
    // is followed by closeAfterTransfer().
    const auto closeAfter = qScopeGuard([this] { m_window.closeAfterTransfer(); });
    // The file holds the features of this device, whichever was commanded.
    const QString device = attributeDevice(type, id);
    const QString path =
        chooseFile(true, MorvaneMain::tr("save path"), proposedFileName(type, id), QStringLiteral("CAMCFG(*.camcfg)"));
    if (path.isEmpty())
        return;
    // The walk starts at the root category, so the file holds every feature.
    GenApi::INode* root = map->GetNode("Root");
    // A map without a node of that name starts from its first node instead; an empty map has
    // nothing to export.
    if (!root) {
        GenApi::NodeList_t nodes;
        map->GetNodes(nodes);
        if (nodes.empty())
            return;
        root = nodes.front();
    }

    auto* hint = new KIVNS::CHintToast(&m_window);
    hint->setRotatePixEnable(true);
    hint->setText(MorvaneMain::tr("Exporting attribute..."));
    // Must come before the connections below, since it puts a new object into m_nodeMapThread.
    replaceNodeMapThread();
    bool written = false;
    QString why;
    QString lost;
    // The toast is the receiver, so the lambda runs in the window's thread and may touch the
    // locals. closeTip() is what lets exec() further down return.
    QObject::connect(m_window.m_nodeMapThread, &InOutNodeMapThread::onEnd, hint, [hint, &written](bool ret, bool) {
        written = ret;
        hint->closeTip();
    });
    // Kind 8 is kept apart in lost. Of the other messages the last one that is not empty stays in
    // why, to be shown if no file was written.
    QObject::connect(m_window.m_nodeMapThread, &InOutNodeMapThread::msgInfo, hint,
            [&why, &lost](const QString&, const QString& msg, int kind, int) {
                if (kind == 8)
                    lost = msg;
                else if (!msg.isEmpty())
                    why = msg;
            });
    // A camera that stops answering ends the export without a file: what it
    // gave before is not all of its attributes.
    m_window.m_nodeMapThread->setConnectionCheck(
        [window = &m_window, device] { return window->unusableCameraReason(device); });
    m_window.m_nodeMapThread->setExportParam(root, path, device);
    // The export holds the camera's nodes, as an import does.
    m_window.m_propertyGrid->setDeviceCommandRunning(true);
    m_window.m_nodeMapThread->start(QThread::InheritPriority);
    hint->exec();
    // onEnd is sent from within the run, so the thread may still be busy when the toast closes.
    // Only after wait() are root and the map no longer in use by it.
    m_window.m_nodeMapThread->wait();
    // Deleting the receiver also ends the connections whose lambdas refer to this function's
    // locals.
    delete hint;
    m_window.m_propertyGrid->setDeviceCommandRunning(false);
    // Tested before written: when the camera was lost, that is the cause to tell, not a file that
    // could not be written.
    if (!lost.isEmpty()) {
        m_window.refuse(MorvaneMain::tr("Attribute export failed!"), lost);
        return;
    }
    if (!written) {
        showNotWritten(device, MorvaneMain::tr("Attribute export failed!"), path, why);
        return;
    }
    m_window.journal(KIVNS::JournalPanel::Info,
            MorvaneMain::tr("Attributes of %1 exported to %2").arg(device, QDir::toNativeSeparators(path)));
    showDoneHint(MorvaneMain::tr("Attribute exported successfully!"), path);
}

namespace {

// Searches all levels below the record, depth first, and skips null children. The record's own
// name is not compared: with Root > ImageFormat > OffsetX, a search from Root finds "OffsetX" but
// not "Root".
bool holdsRecord(const NodeRecord& record, const QString& name)
{
    for (const NodeRecord* child : record.childList())
        if (child && (child->name() == name || holdsRecord(*child, name)))
            return true;
    return false;
}

} // namespace

// Reads the file into records, lets the thread apply them to the camera, and accounts for each
// setting afterwards. Settings already applied are not rolled back when the import ends early, so
// the report has to say how far it got.
void DeviceFileCommands::importAttributes(FOCUS_TYPE type, const QString& id)
{
    GenApi::INodeMap* map = attributeMap(type, id, MorvaneMain::tr("Attribute import failed!"));
    if (!map)
        return;
    m_window.beginTransfer();
    const auto closeAfter = qScopeGuard([this] { m_window.closeAfterTransfer(); });
    const QString path =
        chooseFile(false, MorvaneMain::tr("select file"), QDir::currentPath(), QStringLiteral("CAMCFG(*.camcfg)"));
    if (path.isEmpty())
        return;
    // For a card this is the id of the camera behind it; records, checks and messages all use that
    // id.
    const QString camera = attributeDevice(type, id);
    NodeRecord root;
    // The number of records decides, not the returned text: problem is only shown when the file
    // gave no record at all.
    const QString problem = AttributeXmlFile().readFile(&root, path, camera);
    if (root.childCount() == 0) {
        m_window.refuse(MorvaneMain::tr("Valid nodes not exist."),
                        MorvaneMain::tr("%1: %2").arg(QDir::toNativeSeparators(path), problem), camera);
        return;
    }

    auto* hint = new KIVNS::CHintToast(&m_window);
    hint->setRotatePixEnable(true);
    hint->setText(MorvaneMain::tr("Importing attribute..."));
    replaceNodeMapThread();
    bool imported = false;
    int applied = 0;
    // Feature and reason of every record the camera did not take.
    std::vector<std::pair<QString, QString>> refused;
    // Why records were not tried, with how many for each reason.
    std::vector<std::pair<QString, int>> notTried;
    QString endedEarly;
    QString lost;
    QString userSetNotSaved;
    // As in the export, the toast receives the thread's signals, so these locals are changed in
    // the window's thread only, while exec() runs.
    QObject::connect(m_window.m_nodeMapThread, &InOutNodeMapThread::onEnd, hint, [hint, &imported](bool ret, bool) {
        imported = ret;
        hint->closeTip();
    });
    QObject::connect(m_window.m_nodeMapThread, &InOutNodeMapThread::msgInfo, hint,
            [&](const QString& name, const QString& why, int type, int ret) {
                // Each message falls into exactly one branch, and the order matters: the two
                // special cases of type 0, a message without a name and a failed UserSetSave, must
                // be tested before the general one, or they would be counted as refused settings.
                if (type == 9) {
                    ++applied;
                } else if (type == 8) {
                    lost = why;
                } else if (type == 1) {
                    // Groups equal reasons, so that 30 records skipped for one reason become a
                    // single line with the count 30.
                    const auto same = std::find_if(notTried.begin(), notTried.end(),
                                                   [&why](const auto& group) { return group.first == why; });
                    if (same == notTried.end())
                        notTried.emplace_back(why, 1);
                    else
                        ++same->second;
                } else if (type == 0 && name.isEmpty()) {
                    endedEarly = why;
                } else if (type == 0 && ret == 300 && name == QLatin1String("UserSetSave")) {
                    userSetNotSaved = why;
                } else if (type == 0 || type == 2) {
                    refused.emplace_back(name, why);
                }
            });
    // A camera that loses its connection stops the import at once: every
    // setting after that would only say that it does not answer.
    m_window.m_nodeMapThread->setConnectionCheck(
        [window = &m_window, camera] { return window->unusableCameraReason(camera); });
    // Offsets go to 0 first so that the file's sizes fit; an offset the file
    // does not set keeps its value. A closing program writes nothing.
    for (const char* offset : {"OffsetX", "OffsetY"})
        if (!m_window.m_closing && holdsRecord(root, QLatin1String(offset)))
            m_window.m_api.SetCameraNodeValue(utf8(camera), offset, "0");
    m_window.m_nodeMapThread->setImportParam(&root, map);
    // The import holds the camera's nodes: the parameter panel reads them
    // after it, so that this window keeps answering the device reports
    // meanwhile (one of them tells a lost connection).
    m_window.m_propertyGrid->setDeviceCommandRunning(true);
    m_window.m_nodeMapThread->start(QThread::InheritPriority);
    hint->exec();
    // The records are the thread's until its run has returned.
    m_window.m_nodeMapThread->wait();
    delete hint;
    m_window.m_propertyGrid->setDeviceCommandRunning(false);
    // Sent after every run, a failed one too, because some settings may have been applied before
    // it ended.
    m_window.m_api.NotifyImportUpdate(utf8(camera));
    const QString file = QDir::toNativeSeparators(path);
    if (imported) {
        m_window.journal(
            KIVNS::JournalPanel::Info,
            MorvaneMain::tr("Attributes of %1 imported from %2: %3 settings applied").arg(camera, file).arg(applied));
        showDoneHint(MorvaneMain::tr("Attribute imported successfully!"), QString());
        return;
    }
    // A stop that the device list asked for: the camera may be lost too.
    if (lost.isEmpty())
        lost = m_window.unusableCameraReason(camera);
    // What the camera took stays in it: the operator learns what that is,
    // what it refused, what was never tried and why, here and in the log.
    const int total = settingCount(root);
    // Every setting must show up in one group. With 50 settings, 40 applied, 3 refused and 2 not
    // tried, reported is 45; the remaining 5 are added to notTried below, with the reason the run
    // gave for ending or, without one, "the import was stopped".
    int reported = applied + static_cast<int>(refused.size());
    for (const auto& group : notTried)
        reported += group.second;
    const QString stopped = MorvaneMain::tr("the import was stopped");
    if (total > reported)
        notTried.emplace_back(endedEarly.isEmpty() ? stopped : endedEarly, total - reported);
    // Writes the refusals to the journal now, before the closing check further down, and keeps the
    // texts for the box.
    const QStringList reasons = journalRefusals(camera, refused);
    if (!lost.isEmpty())
        m_window.journal(KIVNS::JournalPanel::Error, lost);
    m_window.journal(KIVNS::JournalPanel::Warning,
            MorvaneMain::tr("Attributes of %1 not wholly imported from %2: %3 of %4 settings applied")
                .arg(camera, file)
                .arg(applied)
                .arg(total));
    // The summary comes first and whole; the refusals, however many, are
    // listed below it in a scrolled field.
    QStringList lines{applied > 0 ? MorvaneMain::tr("Attribute import incomplete!")
                                  : MorvaneMain::tr("Attribute import failed!")};
    if (!lost.isEmpty())
        lines << lost;
    lines << MorvaneMain::tr("%1 of %2 settings applied").arg(applied).arg(total);
    QStringList untouched;
    for (const auto& [why, count] : notTried)
        untouched << MorvaneMain::tr("%1 not tried: %2").arg(count).arg(why);
    // Told separately because it is not counted among the refusals: the settings are in the camera
    // even if storing them as a user set failed.
    if (!userSetNotSaved.isEmpty())
        untouched << MorvaneMain::tr("The user set was not saved: %1").arg(userSetNotSaved);
    for (const QString& line : untouched)
        m_window.journal(KIVNS::JournalPanel::Warning, MorvaneMain::tr("%1: %2").arg(camera, line));
    // Nobody is left to read a box when the program closes: the log says it.
    if (m_window.m_closing)
        return;
    lines << untouched;
    if (!reasons.isEmpty())
        lines << MorvaneMain::tr("%1 refused:").arg(reasons.size());
    // The second text is the list of single refusals; it is empty when the camera refused nothing.
    m_window.showErrorBox(MorvaneMain::tr("Error"), lines.join(QLatin1Char('\n')), reasons.join(QLatin1Char('\n')));
}

// Works on the grabber's own node map, not on that of its camera, so no camera needs to be
// connected. The proposed name is fixed and does not depend on the card.
void DeviceFileCommands::exportCardConfigFile(const QString& cardID)
{
    const QString path =
        chooseFile(true, MorvaneMain::tr("save path"), QStringLiteral("CLConfig"), QStringLiteral("cam(*.cam)"));
    if (path.isEmpty())
        return;
    const std::string id = utf8(cardID);
    // Tells a card without a node map from a file that could not be written; in both cases written
    // keeps its initial state or an error.
    bool hasMap = false;
    GrabberConfigFile::WriteResult written;
    const bool finished = m_window.runWorker(MorvaneMain::tr("Exporting grabber config file..."), [&] {
        GenApi::INodeMap* map = m_window.m_api.GetAttrNodeMap(DeviceLogic::FOCUS_CARD, id, DeviceLogic::NODEMAP_CARD);
        hasMap = map != nullptr;
        if (map)
            written = GrabberConfigFile::write(*map, path);
    });
    // hasMap only means something when the worker finished; otherwise the next check reports that
    // the device did not answer.
    if (finished && !hasMap) {
        m_window.refuse(MorvaneMain::tr("Config file export failed!"),
                        MorvaneMain::tr("%1 is not connected: connect it first.").arg(cardID));
        return;
    }
    if (!finished || !written.written) {
        showNotWritten(cardID, MorvaneMain::tr("Config file export failed!"), path,
                       finished ? written.error : MorvaneMain::tr("the device did not answer"));
        return;
    }
    m_window.journal(KIVNS::JournalPanel::Info,
            MorvaneMain::tr("Config file of %1 exported to %2").arg(cardID, QDir::toNativeSeparators(path)));
    showDoneHint(MorvaneMain::tr("Config file exported successfully!"), path);
}

// Applies a grabber config file setting by setting. Those the card took stay in it when others are
// refused, so a partial result is reported with numbers instead of as a plain failure.
void DeviceFileCommands::importCardConfigFile(const QString& cardID)
{
    const QString path =
        chooseFile(false, MorvaneMain::tr("import path"), QDir::currentPath(), QStringLiteral("cam(*.cam)"));
    if (path.isEmpty())
        return;
    const std::string id = utf8(cardID);
    GrabberConfigFile::ReadResult read;
    bool opened = false;
    const bool finished = m_window.runWorker(MorvaneMain::tr("Importing grabber config file..."), [&] {
        // Checked first, within the worker: a card that is not open gets no file read and no value
        // set.
        opened = m_window.m_api.GetCardInfo(id, DeviceLogic::CARD_INFO_OPENED) == "1";
        if (!opened)
            return;
        // The callback is called with a name and a value and answers with an empty text if the
        // card took the setting, otherwise with the reason, which ends up in read.refusals.
        read = GrabberConfigFile::read(path, [this, &id](const std::string& name, const std::string& value) {
            std::string reason;
            const int status = m_window.m_api.SetCardNodeValue(id, name, value, &reason);
            if (status == DeviceLogic::DL_OK)
                return QString();
            // The device layer says why; its status stands for a refusal it
            // gives no words for.
            return reason.empty() ? MorvaneMain::tr("refused with status %1").arg(status)
                                  : QString::fromUtf8(reason.c_str());
        });
    });
    const QString file = QDir::toNativeSeparators(path);
    // The checks go from the outside in: card not connected, then no answer or unreadable file,
    // then a file without settings. Each one relies on the earlier ones having passed.
    if (finished && !opened) {
        m_window.refuse(MorvaneMain::tr("Config file import failed!"),
                        MorvaneMain::tr("%1 is not connected: connect it first.").arg(cardID));
        return;
    }
    if (!finished || !read.read) {
        m_window.refuse(
            MorvaneMain::tr("Config file import failed!"),
            MorvaneMain::tr("%1: %2").arg(file, finished ? read.error : MorvaneMain::tr("the device did not answer")),
            cardID);
        return;
    }
    const int refused = static_cast<int>(read.refusals.size());
    // Malformed lines do not count here: a file with three of them and no setting at all is
    // refused as holding none.
    if (read.applied == 0 && refused == 0) {
        m_window.refuse(MorvaneMain::tr("Config file import failed!"),
                        MorvaneMain::tr("%1 holds no \"name = value;\" setting of a frame grabber.").arg(file), cardID);
        return;
    }
    // Malformed lines are left out of the total. With 8 applied, 2 refused and 1 malformed, the
    // report says "8 of 10" and names the skipped line separately.
    const int total = read.applied + refused;
    if (refused == 0 && read.malformed == 0) {
        m_window.journal(KIVNS::JournalPanel::Info,
                         MorvaneMain::tr("Config file %1 imported into %2").arg(file, cardID));
        showDoneHint(MorvaneMain::tr("Config file imported successfully!"), QString());
        return;
    }
    // As an attribute import: what the grabber took stays in it; the box and
    // the log say how much that was, what it refused and why.
    const QStringList reasons = journalRefusals(cardID, read.refusals);
    QStringList lines{read.applied > 0 ? MorvaneMain::tr("Config file import incomplete!")
                                       : MorvaneMain::tr("Config file import failed!"),
                      MorvaneMain::tr("%1 of %2 settings applied").arg(read.applied).arg(total)};
    QString skipped;
    // One skipped line is named by its number; for several, the text gives their count and the
    // first line's number. With none, skipped stays empty and nothing is added.
    if (read.malformed == 1)
        skipped =
            MorvaneMain::tr("%1: line %2 is not a setting and was skipped.").arg(file).arg(read.firstMalformedLine);
    else if (read.malformed > 1)
        skipped = MorvaneMain::tr("%1: %2 lines are not settings and were skipped (the first is line %3).")
                      .arg(file)
                      .arg(read.malformed)
                      .arg(read.firstMalformedLine);
    if (!skipped.isEmpty()) {
        lines << skipped;
        m_window.journal(KIVNS::JournalPanel::Warning, skipped);
    }
    if (!reasons.isEmpty())
        lines << MorvaneMain::tr("%1 refused:").arg(reasons.size());
    m_window.journal(KIVNS::JournalPanel::Warning,
                     MorvaneMain::tr("Config file %1 not wholly imported into %2: %3 of %4 settings applied")
                         .arg(file, cardID)
                         .arg(read.applied)
                         .arg(total));
    m_window.showErrorBox(MorvaneMain::tr("Error"), lines.join(QLatin1Char('\n')), reasons.join(QLatin1Char('\n')));
}

// A chooser set in the window replaces both dialogs. Whatever the source, the callers take an
// empty path as a cancelled choice and stop without a message.
QString DeviceFileCommands::chooseFile(bool save, const QString& caption, const QString& proposed,
                                       const QString& filter)
{
    if (m_window.m_fileChooser)
        return m_window.m_fileChooser(save, caption, proposed, filter);
    if (!save)
        return QFileDialog::getOpenFileName(&m_window, caption, proposed, filter);
    return SaveFileChooser::choose(&m_window, caption, proposed, filter);
}

// Returns at once; the hint closes itself after 1.5 seconds. Exports pass the written file as link
// target, while imports pass an empty one and get no "View" link.
void DeviceFileCommands::showDoneHint(const QString& text, const QString& linkTarget)
{
    auto* hint = new KIVNS::CHintToast(&m_window);
    hint->setPixmap(QStringLiteral(":/Resources/icons/status/right.png"));
    if (!linkTarget.isEmpty())
        hint->setLinkInfo(MorvaneMain::tr("View"), linkTarget);
    hint->setText(text);
    hint->show();
    QPointer<KIVNS::CHintToast> guard(hint);
    // The hint is a child of the window and may be gone before the time is up, hence the guarded
    // pointer. With the window as context, the timer's call is dropped if the window goes first.
    QTimer::singleShot(1500, &m_window, [guard] {
        if (!guard)
            return;
        guard->closeTip();
        guard->deleteLater();
    });
}

// The common form of a failed save: the headline is the caller's, the detail names the path in the
// platform's notation and the reason.
void DeviceFileCommands::showNotWritten(const QString& deviceId, const QString& failure, const QString& path,
                                 const QString& why)
{
    m_window.refuse(failure, MorvaneMain::tr("%1 cannot be written: %2").arg(QDir::toNativeSeparators(path), why),
                    deviceId);
}

// Writes one warning per refusal and returns the same texts in the same order for the error box.
// The pair "Gain" and "out of range" gives "Gain: out of range"; a refusal without a name is shown
// by its reason alone.
QStringList DeviceFileCommands::journalRefusals(const QString& device,
                                          const std::vector<std::pair<QString, QString>>& refusals)
{
    QStringList reasons;
    for (const auto& [name, why] : refusals) {
        const QString reason = name.isEmpty() ? why : MorvaneMain::tr("%1: %2").arg(name, why);
        reasons << reason;
        m_window.journal(KIVNS::JournalPanel::Warning, MorvaneMain::tr("%1 refused %2").arg(device, reason));
    }
    return reasons;
}

// Builds the name from the device's model, without a suffix. Any type other than a camera is
// looked up as a card.
QString DeviceFileCommands::proposedFileName(FOCUS_TYPE type, const QString& id) const
{
    const std::string key = utf8(id);
    const std::string model = type == DeviceLogic::FOCUS_CAMERA
                                  ? m_window.m_api.GetCameraInfo(key, DeviceLogic::CAM_INFO_MODEL)
                                  : m_window.m_api.GetCardInfo(key, DeviceLogic::CARD_INFO_MODEL);
    // A device names itself: no folder, wildcard or control character of it
    // reaches the dialog.
    QString name;
    for (const QChar c : QString::fromStdString(model))
        if (c.isPrint() && !QStringLiteral("/\\:*?\"<>|").contains(c))
            name += c;
    // Leading dots would make a hidden file on some systems. A model "..AB/1:2 " loses slash and
    // colon above, the dots here and the blank below, which leaves "AB12"; a model with nothing
    // left becomes "device".
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name.trimmed().isEmpty() ? QStringLiteral("device") : name.trimmed();
}

// Gives the id of the device whose attributes are meant: the given id itself or, for a card, the
// id of its connected camera, which is empty when there is none.
QString DeviceFileCommands::attributeDevice(FOCUS_TYPE type, const QString& id) const
{
    if (type != DeviceLogic::FOCUS_CARD)
        return id;
    return QString::fromStdString(m_window.m_api.GetCardInfo(utf8(id), DeviceLogic::CARD_INFO_CAMERA_ID));
}

// Returns null when the transfer cannot start, and the callers then simply stop. A missing or
// unusable camera has been reported under the headline in failure by then.
GenApi::INodeMap* DeviceFileCommands::attributeMap(FOCUS_TYPE type, const QString& id, const QString& failure)
{
    const QString device = attributeDevice(type, id);
    if (type == DeviceLogic::FOCUS_CARD && device.isEmpty()) {
        m_window.refuse(failure, MorvaneMain::tr("No camera is connected to %1.").arg(id));
        return nullptr;
    }
    if ((type == DeviceLogic::FOCUS_CAMERA || type == DeviceLogic::FOCUS_CARD) &&
        m_window.refuseUnusableCamera(device, failure))
        return nullptr;
    // Asked with the original id and type: for a card, NODEMAP_DEVICE takes the place of the
    // NODEMAP_CARD that the grabber export uses.
    return m_window.m_api.GetAttrNodeMap(type, utf8(id), DeviceLogic::NODEMAP_DEVICE);
}

// Leaves a new, unstarted thread in m_nodeMapThread. Signals, connection check and parameters
// belong to one run, so the caller has to set them again each time.
void DeviceFileCommands::replaceNodeMapThread()
{
    if (m_window.m_nodeMapThread) {
        // The run has no event loop to leave: ask it to stop and give it a
        // while; a run that is still busy then deletes itself when it ends.
        InOutNodeMapThread* previous = m_window.m_nodeMapThread;
        previous->requestStop();
        // Blocks the calling thread for up to 5000 ms. Only a run that has ended may be deleted
        // directly, as destroying a running QThread aborts the program.
        if (previous->wait(5000)) {
            delete previous;
        } else {
            // Without a parent, the busy thread is no longer deleted along with the window while
            // it still runs.
            previous->setParent(nullptr);
            QObject::connect(previous, &QThread::finished, previous, &QObject::deleteLater);
        }
    }
    m_window.m_nodeMapThread = new InOutNodeMapThread(&m_window);
    // A close asked for before the transfer began: an import applies nothing.
    if (m_window.m_closing)
        m_window.m_nodeMapThread->requestStop();
}
