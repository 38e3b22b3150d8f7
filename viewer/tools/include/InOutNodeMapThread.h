#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

class NodeRecord;

namespace GenApi {
class INode;
class INodeMap;
} // namespace GenApi

// One transfer of camera attributes off the GUI thread: an export walks the
// node map into an attribute file; an import writes the records of a file
// back into the camera and saves its active user set. onEnd is emitted once,
// as the run's last step.
class InOutNodeMapThread : public QThread {
    Q_OBJECT
public:
    explicit InOutNodeMapThread(QObject* parent = nullptr);
    ~InOutNodeMapThread() override;

    void setExportParam(GenApi::INode* root, const QString& filePath, const QString& cameraId);
    // The record tree stays the caller's and must live until onEnd.
    void setImportParam(NodeRecord* root, GenApi::INodeMap* nodeMap);
    // Ends a running import after the record in progress, without saving
    // the user set; thread-safe.
    void requestStop();
    // Why the camera can take no more values (its connection was lost),
    // empty while it can. Asked on the run's thread when a value could not
    // be read or written: an import into a lost camera stops there; an
    // export, asked once more at its end, writes no file.
    using ConnectionCheck = std::function<QString()>;
    void setConnectionCheck(ConnectionCheck check);

signals:
    // ret: the transfer succeeded (an import: every record was written and
    // it was not stopped).
    void onEnd(bool ret, bool isExport);
    // type 9: the record was written; 0 and 2: it was refused, msg says why
    // (an empty name: the whole transfer failed; "UserSetSave" with ret
    // 300: the user set was not saved, also when the import was stopped);
    // 1: the record was not tried, msg says why; 8: the import or export
    // stopped because the camera was lost, msg says why, and the record in
    // progress counts as not tried; 10: export progress, with ret 300 and
    // msg why when the file was not written.
    void msgInfo(QString nodeName, QString msg, int type, int ret);

protected:
    void run() override;

private:
    void exportNodeMap();
    void importNodeMap();
    void importNode(const NodeRecord* record, GenApi::INodeMap* nodeMap, int* count);
    bool importValue(const NodeRecord* record, GenApi::INode* node, int count);
    void saveUserSet(GenApi::INodeMap* nodeMap);
    // Why the camera was lost, when a failed record was for that; noAnswer:
    // the camera did not answer, so the device layer's report is waited for.
    QString lostConnection(bool noAnswer);

    QString m_cameraId;
    GenApi::INode* m_root = nullptr;
    QString m_filePath;
    bool m_export = false;
    GenApi::INodeMap* m_nodeMap = nullptr;
    NodeRecord* m_importRoot = nullptr;
    std::atomic<bool> m_stop{false};
    int m_failures = 0;
    ConnectionCheck m_connectionCheck;
    // The camera once did not answer without being reported lost: later
    // failures do not wait for the report again.
    bool m_silentUnreported = false;
};

// The settings at and below root: the read-write records, each of which an
// import reports once (type 9, 0, 2 or 1) unless it was stopped first.
int settingCount(const NodeRecord& root);

// "a.b.c.d" as a 32-bit address; empty unless there are four decimal parts
// of 0 to 255.
std::optional<uint32_t> parseIPv4(const QString& text);
