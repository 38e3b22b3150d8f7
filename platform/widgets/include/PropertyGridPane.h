#pragma once

#include "KivExport.h"

#include <QHash>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace GenApi {
class INode;
class INodeMap;
} // namespace GenApi

namespace KIVNS {

class DeviceLogicBridge;

// Parameter panel: the node map of the focused device as a tree of
// categories and features, each value editable in place when the node is
// writable, and a detail area on the selected node. Nodes are kept by name
// and looked up in the current map at each use.
class KIV_EXPORT PropertyGridPane : public QWidget {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, ValueColumn = 1 };
    // Visibility levels shown: 0 beginner, 1 expert, 2 guru.
    enum Mode { BeginnerMode = 0, ExpertMode = 1, GuruMode = 2 };

    explicit PropertyGridPane(QWidget* parent = nullptr);
    ~PropertyGridPane() override;

    void setDefaultParameterWndMode(int mode);
    int parameterWndMode() const;
    void setPanelWidgetVisiable(bool visible);
    bool isPanelWidgetVisible() const;
    void setAllDetailWidgetVisiable(bool visible);
    bool isAllDetailWidgetVisible() const;

    // Shows a node map; null clears the panel. The map must stay valid
    // until it is replaced.
    void setNodeMap(GenApi::INodeMap* map, const QString& deviceId = QString());
    GenApi::INodeMap* nodeMap() const;
    QString deviceId() const;
    // Shows the map of a focused device (FOCUS_TYPE 2 card, 3 camera),
    // as DeviceLogic's focus reports do. Such a map is asked for again
    // before each use, so a device closed meanwhile leaves an empty panel.
    void showDevice(int focusType, const QString& id);
    // While a device command runs on another thread, that thread may close
    // the focused device and free its map between the pane's check and its
    // use: the pane then reads no device map, and shows the focused device
    // again once the command has ended.
    void setDeviceCommandRunning(bool running);

    QTreeWidgetItem* itemOf(const QString& nodeName) const;
    QString valueText(const QString& nodeName) const;
    QWidget* editorOf(const QString& nodeName) const;
    // Writes a node from its shown text (IPv4 and MAC forms included), as
    // its editor does. False when the value is refused; lastError() says why.
    bool setNodeValue(const QString& nodeName, const QString& text);
    bool executeCommand(const QString& nodeName);
    // A text said in the language of the moment it is asked for, so that a
    // refusal shown follows a change of language.
    using Reason = std::function<QString()>;
    // Asked before every write and command, with the shown device's id: a
    // reason it returns (one that gives a text) refuses the write untried
    // and says why.
    void setWriteCheck(std::function<Reason(const QString& deviceId)> check);
    // Why the last write or command was refused, empty when it was taken,
    // in the language now installed (a device's own words stay as it gave
    // them). Shown first in the detail area, above whichever feature is
    // selected, until a write or command is taken here, the refused feature
    // is typed into or written again here, or another device (or none) is
    // shown; and, on a device's map that counts its writes, until the values
    // are read again after any other caller (an attribute import, a user
    // set loaded) has set the refused feature or run the refused command.
    QString lastError() const;
    QString detailText() const;
    // Ends a value still being typed: it is written as Return would write
    // it, and what came of it is told through nodeWritten.
    void finishEditing();

public slots:
    // Reads every shown value again.
    void refreshValues();

signals:
    void nodeValueChanged(QString nodeName);
    // Every write the operator made, taken or not: the text written (empty
    // for a command) and, when it was refused, why.
    void nodeWritten(QString nodeName, QString text, QString error);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Whether the shown values are what the device holds now.
    enum class Currency { Current, Unreadable, Offline };

    void retranslate();
    static GenApi::INodeMap* deviceMap(int focusType, const QString& id);
    void applyMap(GenApi::INodeMap* map, const QString& deviceId, int focusType);
    bool mapUsable();
    void rebuild();
    void addNode(QTreeWidgetItem* parent, GenApi::INode* node, int depth);
    bool deviceOffline() const;
    void updateItem(QTreeWidgetItem* item);
    void showValue(QTreeWidgetItem* item, const QString& value, bool current, bool writable);
    void showCurrency();
    void showDetail(QTreeWidgetItem* item);
    GenApi::INode* nodeOf(const QString& name) const;
    Reason writeRefusal() const;
    void clearRefusal();
    // Shows a refusal of a write or command of nodeName and keeps it.
    void refuse(const QString& nodeName, Reason error);
    // Taken writes of a node by any caller; none when the map does not
    // count them or may not be read now.
    std::optional<uint64_t> writesOf(const QString& nodeName) const;
    // Ends a refusal whose feature was set since, by whatever caller.
    void endAnsweredRefusal();

    QWidget* m_panel = nullptr;
    QComboBox* m_modeBox = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_visibility = nullptr;
    QLabel* m_notCurrent = nullptr;
    QTreeWidget* m_tree = nullptr;
    QPlainTextEdit* m_detail = nullptr;
    GenApi::INodeMap* m_map = nullptr;
    QString m_deviceId;
    int m_focusType = 0;
    int m_mode = ExpertMode;
    bool m_stale = false;
    Currency m_currency = Currency::Current;
    // The last value read of each node of the shown device, shown marked
    // as not current while the device does not answer.
    QHash<QString, QString> m_lastValues;
    bool m_commandRunning = false;
    // Said again in each language; empty when nothing was refused.
    Reason m_lastError;
    // The feature whose write or command m_lastError refuses; empty when
    // the error is none of a write.
    QString m_refusedNode;
    // Its taken writes when it was refused: one more ends the refusal.
    std::optional<uint64_t> m_refusedWrites;
    std::function<Reason(const QString&)> m_writeCheck;
    std::unique_ptr<DeviceLogicBridge> m_bridge;
};

} // namespace KIVNS
