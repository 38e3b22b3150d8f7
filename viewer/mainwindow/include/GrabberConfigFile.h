#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace GenApi {
class INode;
class INodeMap;
}

// The frame-grabber configuration file: a comment header line, then one
// "name = value;" line per readable and writable feature of the grabber.
// Integers are written as signed decimals and floats in their shortest exact
// form, so a file brings back the very values it was written from; a string
// holding ";", a quote, a backslash, a blank or a line break is written in
// double quotes with backslash escapes.
class GrabberConfigFile {
public:
    static const char* header();

    struct WriteResult {
        bool written = false;
        // Why the file was not written, when written is false.
        QString error;
        int lines = 0;
        // Features whose value could not be read.
        int skipped = 0;
    };
    // Writes the file whole or not at all: on failure an existing file keeps
    // its content.
    static WriteResult write(GenApi::INodeMap& map, const QString& path);
    // The line of one node without its line end; false when the node gets
    // none (not a feature, not read-write, a type without a value). Throws
    // what reading the node throws.
    static bool formatLine(GenApi::INode& node, std::string& line);

    struct ReadResult {
        bool read = false;
        // Why the file could not be read, when read is false.
        QString error;
        int applied = 0;
        // Name and reason of each refused setting, in file order.
        std::vector<std::pair<QString, QString>> refusals;
        // Lines that are neither empty, a comment nor a setting; the first
        // one's number counts from 1.
        int malformed = 0;
        int firstMalformedLine = 0;
    };
    // Sets every feature the file names, in file order; set returns why the
    // device refused the value, empty when it took it.
    using Setter = std::function<QString(const std::string& name, const std::string& value)>;
    static ReadResult read(const QString& path, const Setter& set);
    // Name and value of one line (without its line end); false for empty,
    // comment and malformed lines.
    static bool parseLine(const std::string& line, std::string& name, std::string& value);
    // A string value as the file holds it.
    static std::string quoteIfNeeded(const std::string& text);
};
