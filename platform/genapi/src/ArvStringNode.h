/*
 * Declares the node for text features, which joins the common node behaviour to GenApi's string
 * interface; the text conversions ToString and FromString are plain reads and writes.
 */
#pragma once

#include "ArvNode.h"

namespace KIVNS {

class ArvStringNode final : public ArvValueNode<GenApi::IString> {
public:
    using ArvValueNode::ArvValueNode;

    void SetValue(const GenApi::gcstring& value, bool verify = true) override;
    GenApi::gcstring GetValue(bool verify = false, bool ignoreCache = false) override;
    int64_t GetMaxLength() override;
    GenApi::gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    void FromString(const GenApi::gcstring& value, bool verify = true) override;
};

} // namespace KIVNS
