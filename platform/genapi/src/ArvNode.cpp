/*
 * Answers GenApi's questions about one device feature by asking the Aravis node behind it and
 * translating the reply. Name and interface type are fixed at construction; what comes from Aravis
 * is read under one lock that all nodes of a map share. AccessModeLocked, the Check helpers and
 * ArvValueText take no lock themselves, so a derived node locks first, checks access, makes its
 * Aravis call and then hands the error to Check. Links to other nodes go back through the map,
 * which turns Aravis names and handles into its own node objects.
 */
#include "ArvNode.h"

#include "ArvError.h"
#include "ArvNodeMap.h"

#include <mutex>

namespace KIVNS {

namespace {

// Building a std::string from a null pointer is undefined, so a text that Aravis does not have
// becomes an empty one.
std::string orEmpty(const char* text) { return text ? std::string(text) : std::string(); }

// GenApi names an entry after its enumeration, so that entries of the same
// symbolic name in two enumerations stay apart.
std::string nodeName(ArvGcFeatureNode* node)
{
    const std::string own = orEmpty(arv_gc_feature_node_get_name(node));
    if (!ARV_IS_GC_ENUM_ENTRY(node))
        return own;
    ArvDomNode* parent = arv_dom_node_get_parent_node(ARV_DOM_NODE(node));
    if (!parent || !ARV_IS_GC_FEATURE_NODE(parent))
        return own;
    // Entry Mono8 of the enumeration PixelFormat becomes "EnumEntry_PixelFormat_Mono8".
    return "EnumEntry_" + orEmpty(arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(parent))) + "_" + own;
}

} // namespace

// Takes no reference on the Aravis node, so the map must keep its ArvGc alive as long as this
// object. The map calls this while still filling its tables, so nothing here may look up other
// nodes.
ArvNode::ArvNode(ArvGcFeatureNode* node, ArvNodeMap& map, GenApi::EInterfaceType type, bool streamable)
    : m_node(node), m_map(map), m_name(nodeName(node)), m_type(type),
      m_streamable(streamable)
{
}

ArvNode::~ArvNode() = default;

GenApi::CLock& ArvNode::Lock() const { return m_map.GetLock(); }

GenApi::EAccessMode ArvNode::GetAccessMode() const
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    return AccessModeLocked();
}

// The caller holds the map's lock. The tests narrow step by step: implemented, available, access
// mode, then locked. A failed query is freed and reported as NA instead of thrown, and each such
// path returns, so error is null again for the next call, as GLib requires.
GenApi::EAccessMode ArvNode::AccessModeLocked() const
{
    // Categories only group features; GenApi reports them read-only.
    if (m_type == GenApi::intfICategory)
        return GenApi::RO;
    GError* error = nullptr;
    const gboolean implemented = arv_gc_feature_node_is_implemented(m_node, &error);
    if (error) {
        g_error_free(error);
        return GenApi::NA;
    }
    if (!implemented)
        return GenApi::NI;
    const gboolean available = arv_gc_feature_node_is_available(m_node, &error);
    if (error) {
        g_error_free(error);
        return GenApi::NA;
    }
    if (!available)
        return GenApi::NA;
    GenApi::EAccessMode mode = GenApi::RO;
    switch (arv_gc_feature_node_get_actual_access_mode(m_node)) {
    case ARV_GC_ACCESS_MODE_RO:
        mode = GenApi::RO;
        break;
    case ARV_GC_ACCESS_MODE_WO:
        mode = GenApi::WO;
        break;
    case ARV_GC_ACCESS_MODE_RW:
        mode = GenApi::RW;
        break;
    default:
        return GenApi::NA;
    }
    // A lock takes away writing only: a locked RW node drops to RO, while a locked WO node has
    // nothing left and becomes NA.
    if (mode != GenApi::RO) {
        const gboolean locked = arv_gc_feature_node_is_locked(m_node, &error);
        if (error) {
            g_error_free(error);
            return GenApi::NA;
        }
        if (locked)
            return mode == GenApi::RW ? GenApi::RO : GenApi::NA;
    }
    return mode;
}

// Any namespace but Standard, the undefined one included, gets the prefix "Cust::".
GenApi::gcstring ArvNode::GetName(bool fullQualified) const
{
    if (!fullQualified)
        return m_name;
    return (GetNameSpace() == GenApi::Standard ? "Std::" : "Cust::") + m_name;
}

GenApi::ENameSpace ArvNode::GetNameSpace() const
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    switch (arv_gc_feature_node_get_name_space(m_node)) {
    case ARV_GC_NAME_SPACE_STANDARD:
        return GenApi::Standard;
    case ARV_GC_NAME_SPACE_CUSTOM:
        return GenApi::Custom;
    default:
        return GenApi::_UndefinedNameSpace;
    }
}

GenApi::EVisibility ArvNode::GetVisibility() const
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    // Aravis counts the other way round.
    switch (arv_gc_feature_node_get_visibility(m_node)) {
    case ARV_GC_VISIBILITY_INVISIBLE:
        return GenApi::Invisible;
    case ARV_GC_VISIBILITY_GURU:
        return GenApi::Guru;
    case ARV_GC_VISIBILITY_EXPERT:
        return GenApi::Expert;
    // A node without a defined visibility also ends up here.
    default:
        return GenApi::Beginner;
    }
}

GenApi::gcstring ArvNode::GetToolTip() const
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    return orEmpty(arv_gc_feature_node_get_tooltip(m_node));
}

GenApi::gcstring ArvNode::GetDescription() const
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    return orEmpty(arv_gc_feature_node_get_description(m_node));
}

GenApi::gcstring ArvNode::GetDisplayName() const
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    const char* display = arv_gc_feature_node_get_display_name(m_node);
    return display ? std::string(display) : m_name;
}

GenApi::EInterfaceType ArvNode::GetPrincipalInterfaceType() const { return m_type; }

bool ArvNode::IsFeature() const { return m_feature; }

bool ArvNode::IsStreamable() const { return m_streamable; }

// Serves two cases, the reading children of a category and the depending nodes of a selector; any
// other combination leaves the list empty. The map keeps ownership of the nodes listed.
void ArvNode::GetChildren(GenApi::NodeList_t& children, GenApi::ELinkType linkType) const
{
    children.clear();
    std::lock_guard<GenApi::CLock> guard(Lock());
    if (linkType == GenApi::ctReadingChildren && m_type == GenApi::intfICategory) {
        // Aravis lists a category's features by name, so they go through GetNode; a name the map
        // does not hold is skipped.
        for (const GSList* item = arv_gc_category_get_features(ARV_GC_CATEGORY(m_node)); item; item = item->next) {
            if (GenApi::INode* child = m_map.GetNode(static_cast<const char*>(item->data)))
                children.push_back(child);
        }
    } else if (linkType == GenApi::ctDependingNodes && ARV_IS_GC_SELECTOR(m_node)
               && arv_gc_selector_is_selector(ARV_GC_SELECTOR(m_node))) {
        // Selected features come as node handles instead, hence the lookup by address in Wrap.
        for (const GSList* item = arv_gc_selector_get_selected_features(ARV_GC_SELECTOR(m_node)); item;
             item = item->next) {
            if (ArvNode* child = m_map.Wrap(item->data))
                children.push_back(child);
        }
    }
}

bool ArvNode::IsSelector() const
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    return ARV_IS_GC_SELECTOR(m_node) && arv_gc_selector_is_selector(ARV_GC_SELECTOR(m_node));
}

void ArvNode::GetSelectedFeatures(GenApi::FeatureList_t& features) const
{
    features.clear();
    GenApi::NodeList_t nodes;
    GetChildren(nodes, GenApi::ctDependingNodes);
    for (GenApi::INode* node : nodes) {
        // A plain ArvNode, such as a port, has no IValue side and drops out here.
        if (auto* value = dynamic_cast<GenApi::IValue*>(node))
            features.push_back(value);
    }
}

GenApi::INodeMap* ArvNode::GetNodeMap() const { return &m_map; }

void ArvNode::CheckReadable() const
{
    // The mode can change from one moment to the next, so the caller must keep the lock from this
    // check until its access is done.
    if (!GenApi::IsReadable(AccessModeLocked()))
        ThrowAccess("not readable");
}

void ArvNode::CheckWritable() const
{
    if (!GenApi::IsWritable(AccessModeLocked()))
        ThrowAccess("not writable");
}

void ArvNode::ThrowAccess(const char* what) const
{
    throw GenICam::AccessException("Node '" + m_name + "' is " + what, __FILE__, __LINE__);
}

void ArvNode::Check(GError* error) const { CheckArvError(error, m_name); }

std::string ArvNode::ArvValueText() const
{
    GError* error = nullptr;
    const char* text = arv_gc_feature_node_get_value_as_string(m_node, &error);
    Check(error);
    return orEmpty(text);
}

} // namespace KIVNS
