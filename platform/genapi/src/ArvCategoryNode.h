#pragma once

#include "ArvNode.h"

namespace KIVNS {

class ArvCategoryNode final : public ArvValueNode<GenApi::ICategory> {
public:
    using ArvValueNode::ArvValueNode;

    void GetFeatures(GenApi::FeatureList_t& features) const override;
    // Categories carry no value: empty text, and nothing can be set.
    GenApi::gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    void FromString(const GenApi::gcstring& value, bool verify = true) override;
};

} // namespace KIVNS
