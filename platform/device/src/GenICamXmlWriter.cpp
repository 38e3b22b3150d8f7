/*
 * Builds a GenICam description by appending XML to one string, m_text, in the order of the calls.
 * The constructor opens the root element, the feature methods add nodes, and Finish returns the
 * text with the port node and the closing tag. Numeric, boolean, enumeration and command features
 * over a register become two nodes: the public one and a hidden register of the same name plus
 * "Reg", linked by that name. Read-only access is imposed on the public node, so these hidden
 * registers stay RW. Model, vendor, descriptions and string values are escaped; names, units and
 * bounds go in as given.
 */
#include "GenICamXmlWriter.h"

#include <charconv>
#include <cstdio>

namespace DeviceLogic {

namespace {

std::string hex(uint32_t value)
{
    // The longest result, "0xffffffff", takes 11 characters with its terminator, so 16 are enough.
    // 292 gives "0x124".
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string number(double value)
{
    char text[64];
    // to_chars ignores the locale, so the decimal separator stays a point whatever the host
    // program has set, and it writes the shortest text that reads back as the same double: 120.0
    // gives "120", -100000.0 gives "-1e+05". It adds no terminator, hence the string is built up
    // to result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string escape(const std::string& text)
{
    std::string out;
    // Going through the input once, character by character, keeps the ampersands of the inserted
    // entities from being escaped again. Apostrophes can stay, because the attributes written here
    // are enclosed in double quotes.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Writes one hidden register node on the port "Device". The caller passes the full node name,
// suffix included, and extra is placed just before the byte order, where integer registers put
// their sign.
std::string reg(const std::string& tag, const std::string& name, uint32_t address, int length, const char* access,
                const char* index, int indexOffset, const std::string& extra = {})
{
    std::string text = "<" + tag + " Name=\"" + name + "\" NameSpace=\"Custom\"><Visibility>Invisible</Visibility>";
    text += "<Address>" + hex(address) + "</Address>";
    // With an index node, GenApi adds its value times the offset to the address: an offset of 8
    // and a selector at 2 reach address + 16. Without one the register has a fixed place.
    if (index)
        text += "<pIndex Offset=\"" + std::to_string(indexOffset) + "\">" + index + "</pIndex>";
    text += "<Length>" + std::to_string(length) + "</Length><AccessMode>" + access
            + "</AccessMode><pPort>Device</pPort>" + extra + "<Endianess>BigEndian</Endianess></" + tag + ">\n";
    return text;
}

std::string entriesText(std::initializer_list<const char*> entries)
{
    std::string text;
    for (const char* entry : entries) {
        const std::string pair(entry);
        // The first "=" separates name and value, so "Mono8=17301505" becomes entry Mono8 with
        // value 17301505. Each entry needs one: without it, eq + 1 wraps to 0 and the whole text
        // would serve as both name and value.
        const size_t eq = pair.find('=');
        text += "<EnumEntry Name=\"" + pair.substr(0, eq) + "\"><Value>" + pair.substr(eq + 1) + "</Value></EnumEntry>";
    }
    return text;
}

// Lists the features whose value depends on the selector, so that GenApi refreshes them when it
// changes. An empty list adds nothing.
std::string selectedText(std::initializer_list<const char*> selected)
{
    std::string text;
    for (const char* feature : selected)
        text += std::string("<pSelected>") + feature + "</pSelected>";
    return text;
}

} // namespace

GenICamXmlWriter::GenICamXmlWriter(const std::string& model, const std::string& vendor)
{
    // The root element stays open here. Until Finish has added its end the text is not well-formed
    // XML.
    m_text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"" + escape(model)
             + "\" VendorName=\"" + escape(vendor)
             + "\" StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"0\" "
               "SchemaSubMinorVersion=\"1\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
               "ToolTip=\"Simulated device\" ProductGuid=\"0\" VersionGuid=\"0\" "
               "xmlns=\"http://www.genicam.org/GenApi/Version_1_0\">\n";
}

// Writes the elements shared by the feature nodes, to be placed right after the opening tag and
// before the value elements. Options left null or false add nothing, which leaves GenApi's default
// in force.
std::string GenICamXmlWriter::common(const Options& options) const
{
    std::string text;
    if (options.description)
        text += std::string("<Description>") + escape(options.description) + "</Description>";
    if (options.visibility)
        text += std::string("<Visibility>") + options.visibility + "</Visibility>";
    if (options.streamable)
        text += "<Streamable>Yes</Streamable>";
    if (options.locked)
        text += std::string("<pIsLocked>") + options.locked + "</pIsLocked>";
    // Compared as text, not as a pointer, so access must not be null. "RO" makes the public node
    // read-only although the hidden register behind it is RW; other values add no restriction.
    if (std::string(options.access) == "RO")
        text += "<ImposedAccessMode>RO</ImposedAccessMode>";
    return text;
}

void GenICamXmlWriter::Category(const std::string& name, std::initializer_list<const char*> features,
                                const char* visibility)
{
    m_text += "<Category Name=\"" + name + "\" NameSpace=\"Standard\">";
    if (visibility)
        m_text += std::string("<Visibility>") + visibility + "</Visibility>";
    // Features are references by name, resolved when the finished description is loaded, so a
    // category may be written before its nodes. Each name must exist by then.
    for (const char* feature : features)
        m_text += std::string("<pFeature>") + feature + "</pFeature>";
    m_text += "</Category>\n";
}

void GenICamXmlWriter::IntRegFeature(const std::string& name, uint32_t address, int length, const std::string& min,
                                     const std::string& max, const Options& options, int64_t inc)
{
    // Tells a number from a node name by its first character, which works because node names do
    // not begin with a digit or a minus. "16" as Min is written as a fixed Min, while "WidthMax"
    // as Max becomes a pMax reference whose value GenApi looks up at run time.
    auto bound = [](const char* tag, const std::string& value) {
        const bool literal = !value.empty() && (value[0] == '-' || (value[0] >= '0' && value[0] <= '9'));
        return literal ? std::string("<") + tag + ">" + value + "</" + tag + ">"
                       : std::string("<p") + tag + ">" + value + "</p" + tag + ">";
    };
    m_text += "<Integer Name=\"" + name + "\" NameSpace=\"Standard\">" + common(options) + "<pValue>" + name
              + "Reg</pValue>" + bound("Min", min) + bound("Max", max) + "<Inc>" + std::to_string(inc) + "</Inc>";
    if (options.unit)
        m_text += std::string("<Unit>") + options.unit + "</Unit>";
    if (options.representation)
        m_text += std::string("<Representation>") + options.representation + "</Representation>";
    m_text += "</Integer>\n";
    // Unsigned matters for the upper half of the range: a 4-byte register holding 0xffffffff reads
    // as 4294967295, not as -1.
    m_text += reg("IntReg", name + "Reg", address, length, "RW", nullptr, 0, "<Sign>Unsigned</Sign>");
}

void GenICamXmlWriter::IntValueFeature(const std::string& name, int64_t value, int64_t min, int64_t max,
                                       const Options& options)
{
    // The value lives in the node itself, so reading or writing it causes no access to the port,
    // and value is what a newly loaded description starts with.
    m_text += "<Integer Name=\"" + name + "\" NameSpace=\"Standard\">" + common(options) + "<Value>"
              + std::to_string(value) + "</Value><Min>" + std::to_string(min) + "</Min><Max>" + std::to_string(max)
              + "</Max>";
    if (options.representation)
        m_text += std::string("<Representation>") + options.representation + "</Representation>";
    m_text += "</Integer>\n";
}

void GenICamXmlWriter::FloatRegFeature(const std::string& name, uint32_t address, double min, double max,
                                       const Options& options, const char* index, int indexOffset)
{
    m_text += "<Float Name=\"" + name + "\" NameSpace=\"Standard\">" + common(options) + "<pValue>" + name
              + "Reg</pValue><Min>" + number(min) + "</Min><Max>" + number(max) + "</Max>";
    if (options.unit)
        m_text += std::string("<Unit>") + options.unit + "</Unit>";
    m_text += "</Float>\n";
    // The register is 8 bytes long and so holds a double. An indexed one needs an offset of at
    // least 8, or neighbouring elements would overlap.
    m_text += reg("FloatReg", name + "Reg", address, 8, "RW", index, indexOffset);
}

void GenICamXmlWriter::FloatValueFeature(const std::string& name, double value, double min, double max,
                                         const Options& options)
{
    m_text += "<Float Name=\"" + name + "\" NameSpace=\"Standard\">" + common(options) + "<Value>" + number(value)
              + "</Value><Min>" + number(min) + "</Min><Max>" + number(max) + "</Max>";
    if (options.unit)
        m_text += std::string("<Unit>") + options.unit + "</Unit>";
    m_text += "</Float>\n";
}

void GenICamXmlWriter::BoolRegFeature(const std::string& name, uint32_t address, const Options& options,
                                      const char* index, int indexOffset)
{
    m_text += "<Boolean Name=\"" + name + "\" NameSpace=\"Standard\">" + common(options) + "<pValue>" + name
              + "Reg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>\n";
    // An indexed flag takes 4 bytes per element, so its offset must be at least 4.
    m_text += reg("IntReg", name + "Reg", address, 4, "RW", index, indexOffset, "<Sign>Unsigned</Sign>");
}

void GenICamXmlWriter::BoolValueFeature(const std::string& name, bool value, const Options& options)
{
    m_text += "<Boolean Name=\"" + name + "\" NameSpace=\"Standard\">" + common(options) + "<Value>"
              + (value ? "1" : "0") + "</Value><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>\n";
}

void GenICamXmlWriter::StringRegFeature(const std::string& name, uint32_t address, int length,
                                        const Options& options)
{
    // Unlike the numeric features this is a single node, feature and register in one, with no
    // "Reg" companion. Access therefore goes straight into its AccessMode, and length is the size
    // of the register in bytes.
    m_text += "<StringReg Name=\"" + name + "\" NameSpace=\"Standard\">" + common(options) + "<Address>"
              + hex(address) + "</Address><Length>" + std::to_string(length) + "</Length><AccessMode>"
              + options.access + "</AccessMode><pPort>Device</pPort></StringReg>\n";
}

void GenICamXmlWriter::StringValueFeature(const std::string& name, const std::string& value, const Options& options)
{
    m_text += "<String Name=\"" + name + "\" NameSpace=\"Standard\">" + common(options) + "<Value>" + escape(value)
              + "</Value></String>\n";
}

void GenICamXmlWriter::EnumRegFeature(const std::string& name, uint32_t address,
                                      std::initializer_list<const char*> entries, const Options& options,
                                      std::initializer_list<const char*> selected)
{
    // The entry values are the numbers stored in the register, so they have to agree with what the
    // device expects there.
    m_text += "<Enumeration Name=\"" + name + "\" NameSpace=\"Standard\">" + common(options) + entriesText(entries)
              + "<pValue>" + name + "Reg</pValue>" + selectedText(selected) + "</Enumeration>\n";
    m_text += reg("IntReg", name + "Reg", address, 4, "RW", nullptr, 0, "<Sign>Unsigned</Sign>");
}

void GenICamXmlWriter::EnumValueFeature(const std::string& name, int64_t value,
                                        std::initializer_list<const char*> entries, const Options& options,
                                        std::initializer_list<const char*> selected)
{
    // value should be the number of one of the entries, since it is the entry selected at the
    // start.
    m_text += "<Enumeration Name=\"" + name + "\" NameSpace=\"Standard\">" + common(options) + entriesText(entries)
              + "<Value>" + std::to_string(value) + "</Value>" + selectedText(selected) + "</Enumeration>\n";
}

void GenICamXmlWriter::CommandReg(const std::string& name, uint32_t address, const Options& options)
{
    m_text += "<Command Name=\"" + name + "\" NameSpace=\"Standard\">" + common(options) + "<pValue>" + name
              + "Reg</pValue><CommandValue>1</CommandValue></Command>\n";
    m_text += reg("IntReg", name + "Reg", address, 4, "RW", nullptr, 0, "<Sign>Unsigned</Sign>");
}

void GenICamXmlWriter::CommandValue(const std::string& name, const Options& options)
{
    // A command needs a target to write its 1 to. Here that is a hidden integer with the suffix
    // "Value", starting at 0, so executing the command reaches no register.
    m_text += "<Command Name=\"" + name + "\" NameSpace=\"Standard\">" + common(options) + "<pValue>" + name
              + "Value</pValue><CommandValue>1</CommandValue></Command>\n<Integer Name=\"" + name
              + "Value\" NameSpace=\"Custom\"><Visibility>Invisible</Visibility><Value>0</Value></Integer>\n";
}

// Nothing is escaped: the text must be complete XML, with entities such as the one for "greater
// than" already in place.
void GenICamXmlWriter::Raw(const std::string& text) { m_text += text + "\n"; }

std::string GenICamXmlWriter::Finish()
{
    // The register nodes name "Device" as their port, so the description needs this node to reach
    // the hardware. m_text itself is left unchanged, so the result is a copy and a second call
    // returns the same text.
    return m_text + "<Port Name=\"Device\" NameSpace=\"Standard\"/>\n</RegisterDescription>\n";
}

} // namespace DeviceLogic
