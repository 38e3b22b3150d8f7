/*
 * Presents an Aravis enumeration through the GenApi interface. GetEntries wraps the Aravis entries
 * as nodes, and the lookups by name and by value scan that list. Setting by text finds the entry
 * and hands its integer to SetIntValue; reading as text goes from the integer back to an entry.
 * Methods call one another with the lock already held, which works because CLock uses a recursive
 * mutex.
 */
#include "ArvEnumerationNode.h"

#include "ArvNodeMap.h"

#include <mutex>

namespace KIVNS {

void ArvEnumerationNode::GetSymbolics(GenApi::StringList_t& symbolics)
{
    symbolics.clear();
    std::lock_guard<GenApi::CLock> guard(Lock());
    guint count = 0;
    GError* error = nullptr;
    const char** values = arv_gc_enumeration_dup_available_string_values(Enumeration(), &count, &error);
    Check(error);
    for (guint i = 0; i < count; ++i)
        symbolics.emplace_back(values[i]);
    // Only the array is freed; the strings it points to stay owned by Aravis.
    g_free(values);
}

void ArvEnumerationNode::GetEntries(GenApi::NodeList_t& entries)
{
    entries.clear();
    std::lock_guard<GenApi::CLock> guard(Lock());
    for (const GSList* item = arv_gc_enumeration_get_entries(Enumeration()); item; item = item->next) {
        // Items for which Wrap gives null are skipped, so the list holds no null nodes.
        if (ArvNode* entry = m_map.Wrap(item->data))
            entries.push_back(entry);
    }
}

void ArvEnumerationNode::SetIntValue(int64_t value, bool verify)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    CheckWritable();
    GenApi::IEnumEntry* entry = GetEntry(value);
    // Refuses unknown and currently unavailable entries before anything is written to the device.
    if (!entry || !GenApi::IsAvailable(entry->GetAccessMode()))
        throw GenICam::OutOfRangeException("Value " + std::to_string(value) + " is no available entry of " + m_name,
                                           __FILE__, __LINE__);
    GError* error = nullptr;
    arv_gc_enumeration_set_int_value(Enumeration(), value, &error);
    Check(error);
    if (verify) {
        const int64_t back = arv_gc_enumeration_get_int_value(Enumeration(), &error);
        Check(error);
        if (back != value)
            throw GenICam::RuntimeException("Value of " + m_name + " did not read back", __FILE__, __LINE__);
    }
    Written();
}

int64_t ArvEnumerationNode::GetIntValue(bool, bool)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    CheckReadable();
    GError* error = nullptr;
    const int64_t value = arv_gc_enumeration_get_int_value(Enumeration(), &error);
    Check(error);
    return value;
}

GenApi::IEnumEntry* ArvEnumerationNode::GetEntryByName(const GenApi::gcstring& symbolic)
{
    GenApi::NodeList_t entries;
    GetEntries(entries);
    for (GenApi::INode* node : entries) {
        auto* entry = dynamic_cast<GenApi::IEnumEntry*>(node);
        // The comparison is exact, so a name that differs only in case is not found.
        if (entry && entry->GetSymbolic() == symbolic)
            return entry;
    }
    return nullptr;
}

GenApi::IEnumEntry* ArvEnumerationNode::GetEntry(int64_t value)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    GenApi::NodeList_t entries;
    GetEntries(entries);
    for (GenApi::INode* node : entries) {
        auto* entry = dynamic_cast<GenApi::IEnumEntry*>(node);
        // The first match in list order wins: with entries valued 0, 1 and 1, looking up 1 gives
        // the second entry.
        if (entry && entry->GetValue() == value)
            return entry;
    }
    return nullptr;
}

GenApi::IEnumEntry* ArvEnumerationNode::GetCurrentEntry(bool verify, bool ignoreCache)
{
    // Held across both steps so that the value and the entry list belong to the same state.
    std::lock_guard<GenApi::CLock> guard(Lock());
    return GetEntry(GetIntValue(verify, ignoreCache));
}

GenApi::gcstring ArvEnumerationNode::ToString(bool verify, bool ignoreCache)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    GenApi::IEnumEntry* entry = GetCurrentEntry(verify, ignoreCache);
    // GetCurrentEntry reports an unmatched value as null; there is no text for it, so here it
    // becomes an exception.
    if (!entry)
        throw GenICam::RuntimeException("Value of " + m_name + " matches no entry", __FILE__, __LINE__);
    return entry->GetSymbolic();
}

void ArvEnumerationNode::FromString(const GenApi::gcstring& symbolic, bool verify)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    GenApi::IEnumEntry* entry = GetEntryByName(symbolic);
    if (!entry)
        throw GenICam::InvalidArgumentException("'" + symbolic + "' is no entry of " + m_name, __FILE__, __LINE__);
    // An entry that exists but is unavailable passes the name lookup and is refused in
    // SetIntValue, with OutOfRangeException instead of InvalidArgumentException.
    SetIntValue(entry->GetValue(), verify);
}

} // namespace KIVNS
