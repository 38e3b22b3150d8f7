#pragma once

#include <QString>

class NodeRecord;

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

// Reader and writer of the camera attribute file (".camcfg"): an XML tree of
// node records plus the camera's profile parameters kept by DeviceLogic.
class AttributeXmlFile {
public:
    AttributeXmlFile() = default;

    // 0 when written, -1 when the document cannot be started, otherwise the
    // XML library's save error. A failed save leaves the target as it was;
    // why it failed goes to *error when given.
    int writeFile(NodeRecord* root, const QString& filePath, const QString& cameraId, QString* error = nullptr);
    // Adds the file's records under root. The profile parameters of the file
    // are applied to the camera only when the file holds at least one node
    // record, so a file that the import refuses changes nothing. Returns why
    // the file added nothing, empty when it added records.
    QString readFile(NodeRecord* root, const QString& filePath, const QString& cameraId);

    void writeNode(const NodeRecord* record, tinyxml2::XMLElement* parent, tinyxml2::XMLDocument* doc);
    // Returns the number of records read below parent.
    int readNodes(NodeRecord* parent, const tinyxml2::XMLElement* element, int depth = 0);
};
