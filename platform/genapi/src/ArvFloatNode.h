/*
 * Declares the node class that offers an Aravis float as GenApi::IFloat, with range-checked writes
 * and text conversion.
 */
#pragma once

#include "ArvNode.h"

namespace KIVNS {

class ArvFloatNode final : public ArvValueNode<GenApi::IFloat> {
public:
    using ArvValueNode::ArvValueNode;

    // Throws OutOfRangeException for a value outside the current limits or not finite; verify has
    // no effect.
    void SetValue(double value, bool verify = true) override;
    double GetValue(bool verify = false, bool ignoreCache = false) override;
    double GetMin() override;
    double GetMax() override;
    GenApi::ERepresentation GetRepresentation() override;
    GenApi::gcstring GetUnit() const override;
    // Shortest C-locale text that reads back as the same double.
    GenApi::gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    void FromString(const GenApi::gcstring& value, bool verify = true) override;

private:
    ArvGcFloat* Float() const { return ARV_GC_FLOAT(m_node); }
};

} // namespace KIVNS
