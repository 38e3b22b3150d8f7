/*
 * Declares the node class that offers an Aravis boolean as GenApi::IBoolean; its text form uses
 * digits, while text input also takes the words in any case.
 */
#pragma once

#include "ArvNode.h"

namespace KIVNS {

class ArvBooleanNode final : public ArvValueNode<GenApi::IBoolean> {
public:
    using ArvValueNode::ArvValueNode;

    void SetValue(bool value, bool verify = true) override;
    bool GetValue(bool verify = false, bool ignoreCache = false) const override;
    // "1" or "0".
    GenApi::gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    // "1", "0", "true" or "false" in any case.
    void FromString(const GenApi::gcstring& value, bool verify = true) override;
};

} // namespace KIVNS
