/*
 * Declares the node class for one entry of an enumeration, giving its symbolic name as text and
 * its integer value as a number.
 */
#pragma once

#include "ArvNode.h"

namespace KIVNS {

class ArvEnumEntryNode final : public ArvValueNode<GenApi::IEnumEntry> {
public:
    using ArvValueNode::ArvValueNode;

    int64_t GetValue() override;
    GenApi::gcstring GetSymbolic() const override;
    GenApi::gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    // Entries are constants.
    void FromString(const GenApi::gcstring& value, bool verify = true) override;
};

} // namespace KIVNS
