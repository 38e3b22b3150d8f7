#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>

class NodeRecord;

namespace GenApi {
class INode;
} // namespace GenApi

namespace GenICam {
class GenericException;
} // namespace GenICam

// Turns a camera's node map into the record tree of an attribute file:
// visible readable features below the root, values as text, and the features
// that depend on a selector once per selector value. Selectors are stepped
// through their values and set back; nothing else is written. A feature that
// cannot be read is left out, unless the camera was lost: then the walk stops.
// What is left out, and a selector that could not be set back, is a warning
// in the program's log.
class NodeMapWalker {
public:
    // Depth at which a feature name was last recorded.
    using MetTable = QHash<QString, int>;
    using SelectorList = QSet<QString>;
    // Why the camera can be read no more, empty while it can; asked when a
    // read fails, noAnswer: the camera did not answer it.
    using LossCheck = std::function<QString(bool noAnswer)>;

    void setLossCheck(LossCheck check);
    // The camera the log lines name.
    void setCameraId(const QString& id);
    // Holds the node map's lock for the whole walk. A GenICam exception from
    // the root node itself reaches the caller. Returns why the walk stopped
    // short (the camera was lost), empty when it went through; a walk that
    // stopped leaves a partial tree.
    QString collect(NodeRecord* root, GenApi::INode* node);
    void walkNode(NodeRecord* record, GenApi::INode* node, SelectorList& selectors, int level, MetTable& met,
                  bool fromSelector);

private:
    void walkChildren(NodeRecord* record, GenApi::INode* node, SelectorList& selectors, int level, MetTable& met);
    void walkEnumeration(NodeRecord* record, GenApi::INode* node, SelectorList& selectors, int level, MetTable& met);
    void walkDependents(NodeRecord* into, const QList<GenApi::INode*>& dependents, SelectorList& selectors,
                        int level, MetTable& met);
    // Ends the walk when the failure was the camera's loss.
    void stopIfLost(const GenICam::GenericException& e) const;
    void warn(const QString& what) const;

    LossCheck m_lossCheck;
    QString m_cameraId;
};

// True when a node call failed because the camera did not answer (a runtime
// or timeout error), not because it refused or lacked a value.
bool isNoAnswer(const GenICam::GenericException& e);

// Features that hold an IPv4 address even where the camera declares them hexadecimal.
bool isIPv4Name(const QString& name);
// "%1.%2.%3.%4" of the low 32 bits, most significant byte first.
QString formatIPv4(uint64_t value);
// "%1.%2.%3.%4.%5.%6" of the low 48 bits, most significant byte first.
QString formatMac(uint64_t value);
