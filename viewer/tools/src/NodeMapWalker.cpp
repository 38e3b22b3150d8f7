/*
 * Turns a camera's node map into a tree of NodeRecord objects for the export. collect locks the
 * map and starts walkNode, which filters a node, fills its record and hands categories and ports
 * to walkChildren and enumerations to walkEnumeration. A selector is stepped through its values,
 * and walkDependents records the features below each one. The table of names already met and the
 * set of names recorded under selectors are passed through the whole walk and prevent repeats. A
 * failing feature is left out with a warning, while a lost camera ends the walk through a
 * CameraLost exception.
 */
#include "NodeMapWalker.h"

#include "GenApi.h"
#include "KivFastLoggerPrivate.h"
#include "NodeRecord.h"

#include <QList>

#include <charconv>
#include <chrono>
#include <memory>
#include <thread>

using namespace GenApi;

namespace {

// Gives the camera time to switch before the features under a new selector value are read.
constexpr auto kSelectorSettle = std::chrono::milliseconds(50);

// Write-only nodes do not pass, since an export has to read the value.
bool readableOrWritable(EAccessMode mode)
{
    return mode == RO || mode == RW;
}

// Categories and ports do pass: they have no value of their own, but the walk has to go through
// them.
bool isValueType(EInterfaceType type)
{
    return type != intfICommand && type != intfIRegister;
}

// The text depends on the representation, and the import has to read the same form back: addresses
// as dotted decimals, other hexadecimal values with 0x, the rest as plain decimals.
QString integerText(INode* node, const QString& name)
{
    CIntegerPtr value(node);
    const ERepresentation rep = value->GetRepresentation();
    if (rep == HexNumber) {
        const int64_t v = value->GetValue(true, false);
        if (name == QLatin1String("GevMACAddress"))
            return formatMac(static_cast<uint64_t>(v));
        if (isIPv4Name(name))
            return formatIPv4(static_cast<uint64_t>(v));
        // Qt writes negative numbers of other bases as their two's complement.
        if (v < 0)
            return QStringLiteral("0x-") + QString::number(static_cast<qulonglong>(-(v + 1)) + 1, 16);
        return QStringLiteral("0x") + QString::number(static_cast<qulonglong>(v), 16);
    }
    if (rep == IPV4Address)
        return formatIPv4(static_cast<uint64_t>(value->GetValue(true, false)));
    if (rep == MACAddress)
        return formatMac(static_cast<uint64_t>(value->GetValue(true, false)));
    return QString::number(static_cast<qlonglong>(value->GetValue(true, true)));
}

// Shortest text that reads back as the same double.
QString floatText(double v)
{
    // The shortest form of a double needs far fewer than 64 characters, so the error branch is not
    // expected to be taken.
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc())
        return QString();
    return QString::fromLatin1(buf, static_cast<int>(end - buf));
}

bool isWritableFeature(INode* node)
{
    return node->IsFeature() && node->GetAccessMode() == RW;
}

// Carries the loss out of the walk, past the catches that skip a feature.
struct CameraLost {
    QString why;
};

} // namespace

// Runtime and timeout errors count as silence, any other kind as a refusal by a camera that still
// answers. The casts work on pointers, so a type that does not match gives null instead of
// throwing.
bool isNoAnswer(const GenICam::GenericException& e)
{
    return dynamic_cast<const GenICam::RuntimeException*>(&e) || dynamic_cast<const GenICam::TimeoutException*>(&e);
}

// Export and import share this list, so an address written in dotted form is also read as one.
// Whole names are compared.
bool isIPv4Name(const QString& name)
{
    static const char* const kIPv4Names[] = {"GevCurrentIPAddress",    "GevCurrentSubnetMask",
                                             "GevCurrentDefaultGateway", "GevPersistentIPAddress",
                                             "GevPersistentSubnetMask", "GevPersistentDefaultGateway",
                                             "GevPrimaryApplicationIPAddress"};
    for (const char* n : kIPv4Names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

QString formatIPv4(uint64_t value)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((value >> 24) & 0xFF)
        .arg((value >> 16) & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg(value & 0xFF);
}

// Writes the low 48 bits as six decimal numbers joined by dots: 0x001122334455 becomes
// "0.17.34.51.68.85".
QString formatMac(uint64_t value)
{
    return QStringLiteral("%1.%2.%3.%4.%5.%6")
        .arg((value >> 40) & 0xFF)
        .arg((value >> 32) & 0xFF)
        .arg((value >> 24) & 0xFF)
        .arg((value >> 16) & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg(value & 0xFF);
}

void NodeMapWalker::setLossCheck(LossCheck check)
{
    m_lossCheck = std::move(check);
}

void NodeMapWalker::setCameraId(const QString& id)
{
    m_cameraId = id;
}

void NodeMapWalker::warn(const QString& what) const
{
    const QString line = QStringLiteral("Attribute export of %1: %2").arg(m_cameraId, what);
    KIVNS::KivFastLoggerPrivate::LogText(KIVNS::KivFastLoggerPrivate::TextWarning, "Morvane", line.toStdString());
}

// Returns why the camera was lost, or an empty text if it was not; a null root or node also gives
// an empty text and leaves the record untouched. Camera errors on the starting node itself are not
// caught here and reach the caller.
QString NodeMapWalker::collect(NodeRecord* root, INode* node)
{
    if (!root || !node)
        return {};
    MetTable met;
    SelectorList selectors;
    try {
        INodeMap* map = node->GetNodeMap();
        if (!map) {
            walkNode(root, node, selectors, 0, met, false);
            return {};
        }
        // Selectors are stepped through their values: nobody else may see or
        // change the map meanwhile.
        AutoLock lock(map->GetLock());
        walkNode(root, node, selectors, 0, met, false);
    } catch (const CameraLost& lost) {
        return lost.why;
    }
    return {};
}

// Called from the catch blocks of the walk. It returns if the camera is still there, so that the
// caller can skip the one feature, and throws CameraLost if it is not.
void NodeMapWalker::stopIfLost(const GenICam::GenericException& e) const
{
    if (!m_lossCheck)
        return;
    QString why = m_lossCheck(isNoAnswer(e));
    if (!why.isEmpty())
        throw CameraLost{std::move(why)};
}

// Fills the record only if the node is to be exported. Every early return comes before setName, so
// an empty name tells the caller to discard the record.
void NodeMapWalker::walkNode(NodeRecord* record, INode* node, SelectorList& selectors, int level, MetTable& met,
                             bool fromSelector)
{
    if (!node)
        return;
    if (node->GetVisibility() >= Invisible)
        return;
    const EAccessMode access = node->GetAccessMode();
    if (!readableOrWritable(access))
        return;
    const EInterfaceType type = node->GetPrincipalInterfaceType();
    if (!isValueType(type))
        return;
    const QString name = QString::fromStdString(node->GetName());

    const auto seen = met.constFind(name);
    // A name met at a smaller level is not repeated deeper down: met at 1, it is skipped at 3. At
    // the same level it is recorded again, which lets a feature appear under each value of its
    // selector.
    if (seen != met.constEnd() && seen.value() < level)
        return;
    // A feature recorded under its selector is not listed a second time by its category.
    if (selectors.contains(name) && !fromSelector)
        return;
    met.insert(name, level);

    record->setLevel(level);
    record->setName(name);
    record->setStreamable(node->IsStreamable());
    // 3 stands for read-only and 4 for readable and writable; the import considers only records
    // with 4.
    record->setAccessMode(access == RO ? 3 : 4);

    switch (type) {
    case intfIInteger:
        record->setType(2);
        record->setValue(integerText(node, name));
        break;
    case intfIBoolean:
        record->setType(3);
        record->setValue(CBooleanPtr(node)->GetValue(true, true) ? QStringLiteral("1") : QStringLiteral("0"));
        break;
    case intfIFloat:
        record->setType(5);
        record->setValue(floatText(CFloatPtr(node)->GetValue(true, true)));
        break;
    case intfIString:
        record->setType(6);
        record->setValue(QString::fromStdString(CStringPtr(node)->GetValue(true, false)));
        break;
    case intfICategory:
        record->setType(8);
        walkChildren(record, node, selectors, level, met);
        break;
    case intfIEnumeration:
        walkEnumeration(record, node, selectors, level, met);
        break;
    case intfIPort:
        record->setType(11);
        walkChildren(record, node, selectors, level, met);
        break;
    default:
        break;
    }
}

// A port lists the nodes of its whole map, any other node its own children. Each child is read on
// its own, so one that fails costs only its own record.
void NodeMapWalker::walkChildren(NodeRecord* record, INode* node, SelectorList& selectors, int level, MetTable& met)
{
    NodeList_t children;
    if (node->GetPrincipalInterfaceType() == intfIPort) {
        if (INodeMap* map = node->GetNodeMap())
            map->GetNodes(children);
    } else {
        node->GetChildren(children, ctReadingChildren);
    }
    for (INode* child : children) {
        try {
            if (!child || !child->IsFeature() || !readableOrWritable(child->GetAccessMode())
                || !isValueType(child->GetPrincipalInterfaceType()))
                continue;
            auto sub = std::make_unique<NodeRecord>();
            // Set before the walk, because walkEnumeration puts the copies of a selector into the
            // parent of its record.
            sub->setParent(record);
            walkNode(sub.get(), child, selectors, level + 1, met, false);
            // Given to the parent only once complete. If the walk throws, unique_ptr frees the
            // unfinished record.
            if (!sub->name().isEmpty())
                record->addChild(sub.release());
        } catch (const GenICam::GenericException& e) {
            stopIfLost(e);
            warn(QStringLiteral("%1 left out: %2").arg(QString::fromStdString(child->GetName()), e.GetDescription()));
        }
    }
}

// Records the features under the value the selector has at this moment, so the caller has to set
// that value and let it settle first.
void NodeMapWalker::walkDependents(NodeRecord* into, const QList<INode*>& dependents, SelectorList& selectors,
                                   int level, MetTable& met)
{
    for (INode* dep : dependents) {
        try {
            if (!isWritableFeature(dep))
                continue;
            auto sub = std::make_unique<NodeRecord>();
            sub->setParent(into);
            walkNode(sub.get(), dep, selectors, level + 1, met, true);
            // Noted after the walk, so that a later category walk leaves the name out.
            selectors.insert(QString::fromStdString(dep->GetName()));
            if (!sub->name().isEmpty())
                into->addChild(sub.release());
        } catch (const GenICam::GenericException& e) {
            stopIfLost(e);
            warn(QStringLiteral("%1 under %2 left out: %3")
                     .arg(QString::fromStdString(dep->GetName()), into->name(), e.GetDescription()));
        }
    }
}

// Records an enumeration and, if writable features depend on it, their values under each of its
// entries. With the entries A, B and C and A current, the parent first receives copies for B and C
// with their features; then A is set again and its features go under the record itself, which the
// caller adds last. An enumeration without such features just keeps its current entry.
void NodeMapWalker::walkEnumeration(NodeRecord* record, INode* node, SelectorList& selectors, int level,
                                    MetTable& met)
{
    CEnumerationPtr selector(node);
    record->setType(9);
    const QString current = QString::fromStdString(CEnumEntryPtr(selector->GetCurrentEntry(true, true))->GetSymbolic());
    record->setValue(current);
    // Kept so the selector can be set back after it has been stepped through its other entries.
    const int64_t currentValue = CEnumEntryPtr(selector->GetCurrentEntry())->GetValue();

    NodeList_t linked;
    node->GetChildren(linked, ctDependingNodes);
    QList<INode*> dependents;
    for (INode* dep : linked) {
        try {
            if (dep && isWritableFeature(dep))
                dependents.append(dep);
        } catch (const GenICam::GenericException& e) {
            // A dependent feature whose state cannot be read is dropped without a warning, unless
            // the camera is lost.
            stopIfLost(e);
        }
    }
    if (dependents.isEmpty())
        return;

    // A root selector has no parent to hold the copies of its other values.
    NodeRecord* holder = record->parent();
    if (holder) {
        StringList_t symbolics;
        selector->GetSymbolics(symbolics);
        for (const gcstring& symbolic : symbolics) {
            const QString text = QString::fromStdString(symbolic);
            if (text == current)
                continue;
            try {
                auto copy = std::make_unique<NodeRecord>();
                copy->setParent(holder);
                copy->setType(9);
                copy->setName(record->name());
                copy->setValue(text);
                // An entry the camera refuses raises an error here. Its copy is then discarded
                // with a warning, and the loop goes on with the next entry.
                selector->SetIntValue(CEnumEntryPtr(selector->GetEntryByName(symbolic))->GetValue(), true);
                std::this_thread::sleep_for(kSelectorSettle);
                // Reads past the cache, so a camera that has stopped answering is noticed before
                // its features are read.
                selector->GetIntValue(true, true);
                walkDependents(copy.get(), dependents, selectors, level, met);
                holder->addChild(copy.release());
            } catch (const GenICam::GenericException& e) {
                stopIfLost(e);
                warn(QStringLiteral("the features under %1 = %2 left out: %3")
                         .arg(record->name(), text, e.GetDescription()));
            }
        }
        try {
            // Leaves the camera as it was found, and has to precede the last walkDependents, which
            // reads the features that belong to this entry.
            selector->SetIntValue(currentValue, true);
            std::this_thread::sleep_for(kSelectorSettle);
            selector->GetIntValue(true, true);
        } catch (const GenICam::GenericException& e) {
            stopIfLost(e);
            warn(QStringLiteral("%1 not set back to %2: %3").arg(record->name(), current, e.GetDescription()));
        }
    }
    walkDependents(record, dependents, selectors, level, met);
}
