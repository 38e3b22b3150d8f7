/*
 * Saves the readable and writable features of a GenApi node map as text and reads such a file
 * back. write asks formatLine for one "Name = value;" line per node and hands the whole text to
 * KivSaveFile at the end. read splits a file into lines, lets parseLine take each apart and passes
 * the pairs to the caller's setter. quoteIfNeeded and unquote mirror each other, which keeps
 * strings with blanks, quotes or semicolons intact.
 */
#include "GrabberConfigFile.h"

#include "GenApi.h"
#include "KivSaveFile.h"

#include <QCoreApplication>
#include <QFile>

#include <charconv>
#include <exception>

namespace {

// A configuration file is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string trimmed(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isBlank(text[first]))
        ++first;
    while (last > first && isBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::string floatText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Reads a quoted value from text[pos] (the opening quote); on success pos is
// just past the closing quote.
bool unquote(const std::string& text, size_t& pos, std::string& value)
{
    value.clear();
    for (size_t i = pos + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c != '\\') {
            value += c;
            continue;
        }
        // A backslash takes the next character with it. A text that ends here, an unknown escape
        // or a missing closing quote gives false, with pos unmoved and value perhaps partly
        // filled.
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case '\\': value += '\\'; break;
        case '"': value += '"'; break;
        default: return false;
        }
    }
    return false;
}

} // namespace

const char* GrabberConfigFile::header()
{
    return "; ZUR CameraLink Config File, Version 1.0";
}

// The text a"b comes out as "a\"b". Empty text stays without quotes: formatLine then writes "Name
// = ;", which parseLine reads back as an empty value.
std::string GrabberConfigFile::quoteIfNeeded(const std::string& text)
{
    if (text.find_first_of(";\"\\ \t\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

// Gives false, and no line, for a node that is not a feature, is not both readable and writable,
// or has an interface type without a case. GetValue(true, true) verifies and bypasses the cache,
// so the line holds the device's present value; a read that throws is counted by write.
bool GrabberConfigFile::formatLine(GenApi::INode& node, std::string& line)
{
    if (!node.IsFeature() || node.GetAccessMode() != GenApi::RW)
        return false;
    std::string value;
    switch (node.GetPrincipalInterfaceType()) {
    case GenApi::intfIInteger:
        value = std::to_string(GenApi::CIntegerPtr(&node)->GetValue(true, true));
        break;
    case GenApi::intfIBoolean:
        value = GenApi::CBooleanPtr(&node)->GetValue(true, true) ? "True" : "False";
        break;
    case GenApi::intfIFloat:
        value = floatText(GenApi::CFloatPtr(&node)->GetValue(true, true));
        break;
    case GenApi::intfIString:
        value = quoteIfNeeded(GenApi::CStringPtr(&node)->GetValue(true, true));
        break;
    case GenApi::intfIEnumeration: {
        GenApi::CEnumEntryPtr entry = GenApi::CEnumerationPtr(&node)->GetCurrentEntry(true, true);
        value = entry->GetSymbolic();
        break;
    }
    default:
        return false;
    }
    line = node.GetName(false) + " = " + value + ";";
    return true;
}

GrabberConfigFile::WriteResult GrabberConfigFile::write(GenApi::INodeMap& map, const QString& path)
{
    WriteResult result;
    std::string text = std::string(header()) + "\n";
    GenApi::NodeList_t nodes;
    map.GetNodes(nodes);
    for (GenApi::INode* node : nodes) {
        if (!node)
            continue;
        std::string line;
        try {
            if (!formatLine(*node, line))
                continue;
        } catch (const std::exception&) {
            // An unreadable feature gets no line; the others are still worth keeping.
            ++result.skipped;
            continue;
        }
        text += line;
        text += '\n';
        ++result.lines;
    }

    result.error = KIVNS::KivSaveFile::write(path, QByteArray::fromStdString(text));
    result.written = result.error.isEmpty();
    return result;
}

// Without quotes, "Width = 640 ; note" gives Width and 640, and the rest after the semicolon is
// ignored. In Name = "a;b"; the first semicolon lies inside the quotes: it only has to come after
// the equals sign, and the closing one is checked after unquote.
bool GrabberConfigFile::parseLine(const std::string& line, std::string& name, std::string& value)
{
    if (line.empty() || line[0] == ';')
        return false;
    const size_t equals = line.find('=');
    const size_t semicolon = line.find(';');
    if (equals == std::string::npos || semicolon == std::string::npos || semicolon < equals)
        return false;
    name = trimmed(line.substr(0, equals));
    size_t pos = equals + 1;
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    if (pos < line.size() && line[pos] == '"') {
        if (!unquote(line, pos, value))
            return false;
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        return pos < line.size() && line[pos] == ';';
    }
    // pos stops at the semicolon at the latest, so this length cannot wrap below zero.
    value = trimmed(line.substr(pos, semicolon - pos));
    return true;
}

GrabberConfigFile::ReadResult GrabberConfigFile::read(const QString& path, const Setter& set)
{
    ReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    // One byte over the limit is requested so that a larger file shows itself: exactly 16 MiB
    // passes, one byte more is an error.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    if (bytes.size() > kMaxFileBytes) {
        result.error = QCoreApplication::translate("GrabberConfigFile", "the file is larger than 16 MiB");
        return result;
    }
    result.read = true;
    const std::string text(bytes.constData(), static_cast<size_t>(bytes.size()));
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        ++lineNumber;
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string name;
        std::string value;
        if (!parseLine(line, name, value)) {
            // Blank lines and comments do not count as malformed. The counter rises after the
            // comparison, so the first bad line alone sets firstMalformedLine, counted from 1.
            if (!trimmed(line).empty() && line[0] != ';' && result.malformed++ == 0)
                result.firstMalformedLine = lineNumber;
            continue;
        }
        // An empty answer from the setter means accepted. A refusal does not stop the loop, so the
        // remaining lines are still tried.
        const QString refusal = set(name, value);
        if (refusal.isEmpty())
            ++result.applied;
        else
            result.refusals.emplace_back(QString::fromStdString(name), refusal);
    }
    return result;
}
