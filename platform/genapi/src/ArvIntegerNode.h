#pragma once

#include "ArvNode.h"

namespace KIVNS {

class ArvIntegerNode final : public ArvValueNode<GenApi::IInteger> {
public:
    using ArvValueNode::ArvValueNode;

    void SetValue(int64_t value, bool verify = true) override;
    int64_t GetValue(bool verify = false, bool ignoreCache = false) override;
    int64_t GetMin() override;
    int64_t GetMax() override;
    int64_t GetInc() override;
    GenApi::ERepresentation GetRepresentation() override;
    GenApi::gcstring GetUnit() const override;
    // Decimal; dotted bytes for IPv4 and MAC representations.
    GenApi::gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    // Decimal, "0x" hexadecimal, or dotted bytes (four for IPv4, six for MAC).
    void FromString(const GenApi::gcstring& value, bool verify = true) override;

private:
    ArvGcInteger* Integer() const { return ARV_GC_INTEGER(m_node); }
};

} // namespace KIVNS
