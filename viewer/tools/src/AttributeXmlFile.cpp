/*
 * Stores a tree of camera attributes as an XML file and loads it back, together with a few camera
 * settings kept outside the tree. Writing turns the records into nested elements, adds the
 * settings asked from DeviceLogic, and saves the finished text in one go. Reading checks and
 * parses the file, builds the records in a scratch tree, hands them to the caller's root and only
 * then applies the settings to the camera. Both directions share the element names and the
 * settings table, so a change there affects files in both.
 */
#include "AttributeXmlFile.h"

#include "DeviceLogic.h"
#include "KivSaveFile.h"
#include "NodeRecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <tinyxml2.h>

#include <charconv>
#include <memory>
#include <string>

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const char kParameters[] = "QMParameters";
// Files written by an earlier build of ours name the parameter element so.
const char kOldParameters[] = "LPParameters";
// Bounds on what a file may hold before it is trusted.
constexpr qint64 kMaxFileSize = 64ll << 20;
// readNodes passes a depth one higher for each nested level and gives up with -1 on reaching this,
// which bounds its recursion.
constexpr int kMaxDepth = 64;
constexpr int kMaxRecords = 200000;

struct InfoItem {
    const char* element;
    CAM_INFO item;
};
// Drives both writeFile and applyParameters, so an entry added here is saved and restored without
// further code.
const InfoItem kInfoItems[] = {
    {"ImageBits", DeviceLogic::CAM_INFO_IMAGE_BITS},
    {"SamplingRatio", DeviceLogic::CAM_INFO_SAMPLING_RATIO},
    {"ContourSpacer", DeviceLogic::CAM_INFO_CONTOUR_SPACER},
    {"RealColor", DeviceLogic::CAM_INFO_REAL_COLOR},
    {"ZUpSizeInfo", DeviceLogic::CAM_INFO_ZUP_SIZE},
    {"ZDownSizeInfo", DeviceLogic::CAM_INFO_ZDOWN_SIZE},
};

// Returns null for a type without a name; writeNode then leaves the attribute out.
const char* typeName(int type)
{
    switch (type) {
    case 2: return "integer";
    case 3: return "bool";
    case 5: return "float";
    case 6: return "string";
    case 8: return "category";
    case 9: return "enumeration";
    case 11: return "port";
    default: return nullptr;
    }
}

// Inverse of typeName, except that a missing or unknown name counts as 5. A record of type 0 is
// therefore written without a type and comes back as 5.
int typeFromName(const char* text)
{
    if (!text)
        return 5;
    const std::string name(text);
    if (name == "integer")
        return 2;
    if (name == "bool")
        return 3;
    if (name == "string")
        return 6;
    if (name == "port")
        return 11;
    if (name == "category")
        return 8;
    if (name == "enumeration")
        return 9;
    return 5;
}

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// The current name wins when a file holds both elements; null when it holds neither.
const XMLElement* parametersOf(const XMLElement* root)
{
    if (const XMLElement* e = root->FirstChildElement(kParameters))
        return e;
    return root->FirstChildElement(kOldParameters);
}

// Sets only what the file contains: a missing element or value attribute leaves the camera's
// setting alone.
void applyParameters(const XMLElement* params, const std::string& id)
{
    for (const InfoItem& info : kInfoItems) {
        const XMLElement* e = params->FirstChildElement(info.element);
        const char* value = e ? e->Attribute("value") : nullptr;
        if (value)
            DeviceLogic::SetCameraInfo(id, info.item, value);
    }
    const XMLElement* mode = params->FirstChildElement("CameraMode");
    const char* text = mode ? mode->Attribute("value") : nullptr;
    if (!text)
        return;
    const std::string s(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The mode counts only if the whole text is one number that fits an int: "2" is applied, while
    // "2x", " 2" and an empty text are ignored.
    if (ec == std::errc() && end == s.data() + s.size())
        DeviceLogic::SetCameraImageMode(id, value, false);
}

} // namespace

// Returns 0 on success and otherwise a nonzero code; error, which may be null, is filled only when
// saving fails. A null root still gives a file, but one without records, which readFile rejects.
int AttributeXmlFile::writeFile(NodeRecord* root, const QString& filePath, const QString& cameraId, QString* error)
{
    XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(kDeclaration) != tinyxml2::XML_SUCCESS)
        return -1;
    XMLElement* top = doc.NewElement("Morvane");
    top->SetAttribute("Version", "1.0");
    doc.InsertEndChild(top);
    XMLElement* elements = doc.NewElement("export_elements");
    top->InsertEndChild(elements);
    if (root)
        writeNode(root, elements, &doc);

    const std::string id = utf8(cameraId);
    XMLElement* params = doc.NewElement(kParameters);
    top->InsertEndChild(params);
    for (const InfoItem& info : kInfoItems) {
        XMLElement* e = doc.NewElement(info.element);
        e->SetAttribute("value", DeviceLogic::GetCameraInfo(id, info.item).c_str());
        params->InsertEndChild(e);
    }
    XMLElement* mode = doc.NewElement("CameraMode");
    mode->SetAttribute("value", DeviceLogic::GetCameraImageMode(id));
    params->InsertEndChild(mode);

    // Prints into memory, so that the file is touched only once the whole text is ready. CStrSize
    // counts the terminating null, hence the minus one below.
    tinyxml2::XMLPrinter printer(nullptr, false);
    doc.Print(&printer);
    // A failed save leaves the old file as it was.
    const QString failed = KIVNS::KivSaveFile::write(filePath, QByteArray(printer.CStr(), printer.CStrSize() - 1));
    if (failed.isEmpty())
        return tinyxml2::XML_SUCCESS;
    if (error)
        *error = failed;
    return tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
}

// A record with children carries its value as an attribute and a leaf carries it as element text;
// readNodes tells the two apart by the presence of a nested node.
void AttributeXmlFile::writeNode(const NodeRecord* record, XMLElement* parent, XMLDocument* doc)
{
    XMLElement* e = doc->NewElement("node");
    e->SetAttribute("name", utf8(record->name()).c_str());
    if (const char* type = typeName(record->type()))
        e->SetAttribute("type", type);
    // Only 3 is kept; any other mode, including an unset 0, is written as 4.
    e->SetAttribute("accessMode", record->accessMode() == 3 ? 3 : 4);
    e->SetAttribute("streamAble", record->streamable());
    if (record->childCount() > 0) {
        e->SetAttribute("value", utf8(record->value()).c_str());
        for (const NodeRecord* child : record->childList())
            writeNode(child, e, doc);
    } else {
        e->SetText(utf8(record->value()).c_str());
    }
    parent->InsertEndChild(e);
}

// Returns an empty string on success and otherwise a translated reason. On every failure the root
// and the camera stay as they were.
QString AttributeXmlFile::readFile(NodeRecord* root, const QString& filePath, const QString& cameraId)
{
    const auto why = [](const char* text) { return QCoreApplication::translate("AttributeXmlFile", text); };
    if (!root)
        return why("nothing to read into");
    const QFileInfo info(filePath);
    if (!info.exists())
        return why("the file does not exist");
    if (!info.isFile())
        return why("not a regular file");
    if (info.size() <= 0)
        return why("the file is empty");
    // Checked before readAll, which would otherwise load a file of any size into memory.
    if (info.size() > kMaxFileSize)
        return why("the file is larger than 64 MiB");
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray bytes = file.readAll();
    // Preserving white space keeps blanks at the start or end of a value.
    XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(bytes.constData(), static_cast<size_t>(bytes.size())) != tinyxml2::XML_SUCCESS)
        return why("not an XML document (%1 at line %2)")
            .arg(QString::fromUtf8(doc.ErrorName()))
            .arg(doc.ErrorLineNum());
    const XMLElement* top = doc.FirstChildElement();
    if (!top)
        return why("the document has no element");

    // Read into a scratch root first: a file that breaks a bound adds nothing.
    NodeRecord scratch;
    // The first node stands for the exported root itself, and only the nodes inside it become
    // records: a root holding a and b gives a count of 2.
    int count = 0;
    if (const XMLElement* elements = top->FirstChildElement("export_elements"))
        if (const XMLElement* first = elements->FirstChildElement("node"))
            count = readNodes(&scratch, first);
    // Also catches the -1 of a broken bound; scratch then deletes whatever was read.
    if (count <= 0)
        return why("the file holds no attribute records");

    // The records would still point to scratch, which ends with this call, so each gets its new
    // parent here.
    for (NodeRecord* r : scratch.takeChildren()) {
        r->setParent(root);
        root->addChild(r);
    }

    if (const XMLElement* params = parametersOf(top))
        applyParameters(params, utf8(cameraId));
    return QString();
}

// Adds the node children of element to parent and returns how many records were made at all levels
// below, or -1 when a bound is broken.
int AttributeXmlFile::readNodes(NodeRecord* parent, const XMLElement* element, int depth)
{
    if (depth >= kMaxDepth)
        return -1;
    int total = 0;
    for (const XMLElement* e = element->FirstChildElement("node"); e; e = e->NextSiblingElement("node")) {
        auto record = std::make_unique<NodeRecord>();
        record->setParent(parent);
        // The query leaves the variable alone when the attribute is missing or no number, so the
        // mode falls back to 0.
        int access = 0;
        e->QueryIntAttribute("accessMode", &access);
        record->setAccessMode(access);
        record->setName(QString::fromUtf8(e->Attribute("name") ? e->Attribute("name") : ""));
        bool streamable = false;
        e->QueryBoolAttribute("streamAble", &streamable);
        record->setStreamable(streamable);
        record->setType(typeFromName(e->Attribute("type")));
        if (e->FirstChildElement("node")) {
            record->setValue(QString::fromUtf8(e->Attribute("value") ? e->Attribute("value") : ""));
            const int below = readNodes(record.get(), e, depth + 1);
            if (below < 0)
                return -1;
            total += below;
        } else {
            record->setValue(QString::fromUtf8(e->GetText() ? e->GetText() : ""));
        }
        // Counts of nested levels are added first, so the bound covers the whole tree: 150000 so
        // far plus 60000 below fails here. On return the unique_ptr deletes the unfinished record
        // with its children.
        if (++total > kMaxRecords)
            return -1;
        parent->addChild(record.release());
    }
    return total;
}
