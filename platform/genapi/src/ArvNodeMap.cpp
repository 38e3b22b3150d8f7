/*
 * Builds the GenApi nodes for an Aravis feature description and finds them by name or by Aravis
 * handle. The constructor does all the building: it walks the document, wraps the feature
 * elements, moves "Root" to the front and marks what its categories reach. After that the node
 * list and both tables stay fixed until destruction, so GetNode, GetNodes and Wrap take no lock.
 * The lock guards the command hook and the write counts here, and the nodes use the same one
 * around their Aravis calls.
 */
#include "ArvNodeMap.h"

#include "ArvBooleanNode.h"
#include "ArvCategoryNode.h"
#include "ArvCommandNode.h"
#include "ArvEnumEntryNode.h"
#include "ArvEnumerationNode.h"
#include "ArvFloatNode.h"
#include "ArvIntegerNode.h"
#include "ArvStringNode.h"

#include <arv.h>

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KIVNS {

// The vector nodes owns the objects, and both tables only point at them. The objects sit on the
// heap, so reordering the vector leaves those pointers valid.
struct ArvNodeMap::Impl {
    ArvGc* genicam = nullptr;
    std::string deviceName;
    mutable GenApi::CLock lock;
    std::vector<std::unique_ptr<ArvNode>> nodes;
    std::unordered_map<std::string, ArvNode*> byName;
    std::unordered_map<const void*, ArvNode*> byHandle;
    std::function<void(const std::string&)> commandHook;
};

namespace {

// GenApi keeps the Streamable flag; Aravis has no getter for it.
bool isStreamable(ArvDomNode* element)
{
    for (ArvDomNode* child = arv_dom_node_get_first_child(element); child;
         child = arv_dom_node_get_next_sibling(child)) {
        if (std::strcmp(arv_dom_node_get_node_name(child), "Streamable") != 0)
            continue;
        ArvDomNode* text = arv_dom_node_get_first_child(child);
        const char* value = text ? arv_dom_node_get_node_value(text) : nullptr;
        // The first Streamable element decides, and only the exact text "Yes" counts; an empty one
        // gives false.
        return value && std::strcmp(value, "Yes") == 0;
    }
    return false;
}

// The order of the tests matters, as one Aravis node can pass several: an enumeration also
// implements the integer interface, and an integer register is a register too. The narrower kind
// has to come first, or the node would get the wrong wrapper.
std::unique_ptr<ArvNode> makeNode(ArvGcFeatureNode* handle, ArvNodeMap& map, bool streamable)
{
    if (ARV_IS_GC_CATEGORY(handle))
        return std::make_unique<ArvCategoryNode>(handle, map, GenApi::intfICategory, streamable);
    if (ARV_IS_GC_ENUMERATION(handle))
        return std::make_unique<ArvEnumerationNode>(handle, map, GenApi::intfIEnumeration, streamable);
    if (ARV_IS_GC_ENUM_ENTRY(handle))
        return std::make_unique<ArvEnumEntryNode>(handle, map, GenApi::intfIEnumEntry, streamable);
    if (ARV_IS_GC_COMMAND(handle))
        return std::make_unique<ArvCommandNode>(handle, map, GenApi::intfICommand, streamable);
    if (ARV_IS_GC_BOOLEAN(handle))
        return std::make_unique<ArvBooleanNode>(handle, map, GenApi::intfIBoolean, streamable);
    if (ARV_IS_GC_PORT(handle))
        return std::make_unique<ArvNode>(handle, map, GenApi::intfIPort, streamable);
    if (ARV_IS_GC_INTEGER(handle))
        return std::make_unique<ArvIntegerNode>(handle, map, GenApi::intfIInteger, streamable);
    if (ARV_IS_GC_FLOAT(handle))
        return std::make_unique<ArvFloatNode>(handle, map, GenApi::intfIFloat, streamable);
    if (ARV_IS_GC_STRING(handle))
        return std::make_unique<ArvStringNode>(handle, map, GenApi::intfIString, streamable);
    if (ARV_IS_GC_REGISTER(handle))
        return std::make_unique<ArvNode>(handle, map, GenApi::intfIRegister, streamable);
    return std::make_unique<ArvNode>(handle, map, GenApi::intfIValue, streamable);
}

} // namespace

ArvNodeMap::ArvNodeMap(_ArvGc* genicam, std::string deviceName) : m_impl(std::make_unique<Impl>())
{
    // The nodes keep raw handles into this document, so the map holds a reference of its own until
    // the destructor.
    m_impl->genicam = ARV_GC(g_object_ref(genicam));
    m_impl->deviceName = std::move(deviceName);

    // Document order, descending into elements (enumeration entries).
    std::vector<ArvDomNode*> pending;
    ArvDomNode* root = ARV_DOM_NODE(arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(genicam)));
    // Pushing the last child first makes the stack pop the first one first: A with children a1 and
    // a2, followed by B, is visited as A, a1, a2, B.
    for (ArvDomNode* child = root ? arv_dom_node_get_last_child(root) : nullptr; child;
         child = arv_dom_node_get_previous_sibling(child))
        pending.push_back(child);
    while (!pending.empty()) {
        ArvDomNode* element = pending.back();
        pending.pop_back();
        if (ARV_IS_GC_FEATURE_NODE(element)) {
            auto* handle = ARV_GC_FEATURE_NODE(element);
            std::unique_ptr<ArvNode> node = makeNode(handle, *this, isStreamable(element));
            // A nameless element is dropped, and of two with the same name the first in the
            // document wins. The loser enters neither table, so Wrap returns null for its handle;
            // its child elements are still visited.
            if (!node->GetName().empty() && m_impl->byName.emplace(node->GetName(), node.get()).second) {
                m_impl->byHandle.emplace(handle, node.get());
                m_impl->nodes.push_back(std::move(node));
            }
        }
        for (ArvDomNode* child = arv_dom_node_get_last_child(element); child;
             child = arv_dom_node_get_previous_sibling(child))
            pending.push_back(child);
    }

    // "Root" leads the list, as callers take the first node as the root of a walk.
    auto rootNode = m_impl->byName.find("Root");
    if (rootNode != m_impl->byName.end()) {
        for (size_t i = 0; i < m_impl->nodes.size(); ++i) {
            if (m_impl->nodes[i].get() == rootNode->second) {
                std::unique_ptr<ArvNode> moved = std::move(m_impl->nodes[i]);
                // Erasing and inserting keeps the rest in order: A, Root, B becomes Root, A, B.
                m_impl->nodes.erase(m_impl->nodes.begin() + static_cast<std::ptrdiff_t>(i));
                m_impl->nodes.insert(m_impl->nodes.begin(), std::move(moved));
                break;
            }
        }
        // Features are the nodes reachable from "Root" through categories.
        std::vector<ArvNode*> categories{rootNode->second};
        std::unordered_set<ArvNode*> seen{rootNode->second};
        while (!categories.empty()) {
            ArvNode* category = categories.back();
            categories.pop_back();
            category->MarkFeature();
            GenApi::NodeList_t children;
            // This resolves feature names through byName, so the walk has to come after all nodes
            // are registered.
            category->GetChildren(children, GenApi::ctReadingChildren);
            for (GenApi::INode* child : children) {
                auto* node = static_cast<ArvNode*>(child);
                // A category listed twice, or one that leads back to itself, is entered only once,
                // which makes the walk end.
                if (!seen.insert(node).second)
                    continue;
                node->MarkFeature();
                if (node->GetPrincipalInterfaceType() == GenApi::intfICategory)
                    categories.push_back(node);
            }
        }
    }
}

ArvNodeMap::~ArvNodeMap()
{
    // The nodes go first, while the document their handles point into is still referenced.
    m_impl->nodes.clear();
    g_object_unref(m_impl->genicam);
}

void ArvNodeMap::GetNodes(GenApi::NodeList_t& nodes) const
{
    nodes.clear();
    nodes.reserve(m_impl->nodes.size());
    for (const auto& node : m_impl->nodes)
        nodes.push_back(node.get());
}

GenApi::INode* ArvNodeMap::GetNode(const GenApi::gcstring& name) const
{
    auto found = m_impl->byName.find(name);
    return found == m_impl->byName.end() ? nullptr : found->second;
}

GenApi::gcstring ArvNodeMap::GetDeviceName() const { return m_impl->deviceName; }

uint32_t ArvNodeMap::GetNumNodes() const { return static_cast<uint32_t>(m_impl->nodes.size()); }

GenApi::CLock& ArvNodeMap::GetLock() const { return m_impl->lock; }

void ArvNodeMap::SetCommandHook(std::function<void(const std::string& command)> hook)
{
    std::lock_guard<GenApi::CLock> guard(m_impl->lock);
    m_impl->commandHook = std::move(hook);
}

// The hook runs with the lock held, so a SetCommandHook on another thread waits until it returns.
void ArvNodeMap::CommandExecuted(const std::string& command) const
{
    std::lock_guard<GenApi::CLock> guard(m_impl->lock);
    if (m_impl->commandHook)
        m_impl->commandHook(command);
}

// Gives 0 both for an unknown name and for a node not yet written.
uint64_t ArvNodeMap::WriteCount(const std::string& name) const
{
    std::lock_guard<GenApi::CLock> guard(m_impl->lock);
    auto found = m_impl->byName.find(name);
    return found == m_impl->byName.end() ? 0 : found->second->Writes();
}

_ArvGc* ArvNodeMap::Genicam() const { return m_impl->genicam; }

// A GObject cast does not change the address, so a raw pointer from an Aravis list matches the key
// stored by the constructor. An unregistered handle gives null.
ArvNode* ArvNodeMap::Wrap(void* arvNode) const
{
    auto found = m_impl->byHandle.find(arvNode);
    return found == m_impl->byHandle.end() ? nullptr : found->second;
}

} // namespace KIVNS
