/*
 * Reads and writes a boolean feature through Aravis while holding the node lock. A write checks
 * access, sets the value, optionally reads it back and ends with Written(). The text methods go
 * through GetValue and SetValue, so they obey the same checks.
 */
#include "ArvBooleanNode.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace KIVNS {

void ArvBooleanNode::SetValue(bool value, bool verify)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    CheckWritable();
    GError* error = nullptr;
    arv_gc_boolean_set_value(ARV_GC_BOOLEAN(m_node), value, &error);
    Check(error);
    // A node that can be written but not read skips the comparison. A mismatch throws after the
    // write was made and does not undo it.
    if (verify && GenApi::IsReadable(GetAccessMode())) {
        const bool back = arv_gc_boolean_get_value(ARV_GC_BOOLEAN(m_node), &error);
        Check(error);
        if (back != value)
            throw GenICam::RuntimeException("Value of " + m_name + " did not read back", __FILE__, __LINE__);
    }
    Written();
}

bool ArvBooleanNode::GetValue(bool, bool) const
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    CheckReadable();
    GError* error = nullptr;
    const bool value = arv_gc_boolean_get_value(ARV_GC_BOOLEAN(m_node), &error);
    Check(error);
    return value;
}

GenApi::gcstring ArvBooleanNode::ToString(bool verify, bool ignoreCache)
{
    return GetValue(verify, ignoreCache) ? "1" : "0";
}

void ArvBooleanNode::FromString(const GenApi::gcstring& text, bool verify)
{
    std::string lower = text;
    // The unsigned char parameter matters: std::tolower is undefined for negative char values,
    // which bytes above 127 can be.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "1" || lower == "true")
        SetValue(true, verify);
    else if (lower == "0" || lower == "false")
        SetValue(false, verify);
    else
        throw GenICam::InvalidArgumentException("'" + text + "' is not a boolean value for " + m_name, __FILE__,
                                                __LINE__);
}

} // namespace KIVNS
