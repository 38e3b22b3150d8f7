/*
 * Exposes one enumeration entry: its integer value is read from Aravis under the lock, its
 * symbolic name is the feature name, and setting it from text throws.
 */
#include "ArvEnumEntryNode.h"

#include <mutex>

namespace KIVNS {

int64_t ArvEnumEntryNode::GetValue()
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    GError* error = nullptr;
    const int64_t value = arv_gc_enum_entry_get_value(ARV_GC_ENUM_ENTRY(m_node), &error);
    Check(error);
    return value;
}

GenApi::gcstring ArvEnumEntryNode::GetSymbolic() const
{
    // A null name becomes empty text.
    const char* name = arv_gc_feature_node_get_name(m_node);
    return name ? name : "";
}

GenApi::gcstring ArvEnumEntryNode::ToString(bool, bool) { return GetSymbolic(); }

void ArvEnumEntryNode::FromString(const GenApi::gcstring&, bool) { ThrowAccess("a constant entry"); }

} // namespace KIVNS
