#pragma once

#include "DeviceLogicApi.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class MorvaneMain;

// The file commands of the main window: a device's GenICam XML saved, its
// attributes exported and imported, a frame grabber's config file exported
// and imported. Each reports through the window: its log, boxes and hints.
class DeviceFileCommands {
public:
    explicit DeviceFileCommands(MorvaneMain& window);

    // Camera or card, as DeviceLogic knows the id; the focus type for the
    // focused id or an id it does not know.
    FOCUS_TYPE deviceKind(const QString& id) const;
    void saveGeniCamXML(const QString& camId);
    void exportAttributes(FOCUS_TYPE type, const QString& id);
    void importAttributes(FOCUS_TYPE type, const QString& id);
    void exportCardConfigFile(const QString& cardID);
    void importCardConfigFile(const QString& cardID);

private:
    QString chooseFile(bool save, const QString& caption, const QString& proposed, const QString& filter);
    // The non-modal "done" hint of a file command, closed after 1500 ms.
    void showDoneHint(const QString& text, const QString& linkTarget);
    // A file command's file that was not written: the box and the log name
    // the file and why.
    void showNotWritten(const QString& deviceId, const QString& failure, const QString& path, const QString& why);
    // Each refused setting ("name: why", or why alone) as a warning line of
    // the log, the lines returned for the box.
    QStringList journalRefusals(const QString& device, const std::vector<std::pair<QString, QString>>& refusals);
    QString proposedFileName(FOCUS_TYPE type, const QString& id) const;
    // The camera whose attributes a command on the device moves: a frame
    // grabber's are those of the camera behind it.
    QString attributeDevice(FOCUS_TYPE type, const QString& id) const;
    // The attribute map of the device; null, with a box and a log line that
    // say why, when its camera cannot take a command.
    GenApi::INodeMap* attributeMap(FOCUS_TYPE type, const QString& id, const QString& failure);
    // Waits for the attribute thread of the last export or import, then
    // holds a new one; stopped already when the program closes.
    void replaceNodeMapThread();

    MorvaneMain& m_window;
};
