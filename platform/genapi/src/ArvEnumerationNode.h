/*
 * Declares the node class that offers an Aravis enumeration as GenApi::IEnumeration, with access
 * by integer value, by symbolic name and by entry node.
 */
#pragma once

#include "ArvNode.h"

namespace KIVNS {

class ArvEnumerationNode final : public ArvValueNode<GenApi::IEnumeration> {
public:
    using ArvValueNode::ArvValueNode;

    void GetSymbolics(GenApi::StringList_t& symbolics) override;
    void GetEntries(GenApi::NodeList_t& entries) override;
    // Throws OutOfRangeException when no available entry has this value.
    void SetIntValue(int64_t value, bool verify = true) override;
    int64_t GetIntValue(bool verify = false, bool ignoreCache = false) override;
    GenApi::IEnumEntry* GetEntryByName(const GenApi::gcstring& symbolic) override;
    GenApi::IEnumEntry* GetEntry(int64_t value) override;
    GenApi::IEnumEntry* GetCurrentEntry(bool verify = false, bool ignoreCache = false) override;
    // The symbolic name of the current entry.
    GenApi::gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    // Takes an exact symbolic name; a number in text form is not converted.
    void FromString(const GenApi::gcstring& symbolic, bool verify = true) override;

private:
    ArvGcEnumeration* Enumeration() const { return ARV_GC_ENUMERATION(m_node); }
};

} // namespace KIVNS
