/*
 * Lists a category's children that carry a value and refuses text input.
 */
#include "ArvCategoryNode.h"

namespace KIVNS {

void ArvCategoryNode::GetFeatures(GenApi::FeatureList_t& features) const
{
    features.clear();
    GenApi::NodeList_t nodes;
    GetChildren(nodes, GenApi::ctReadingChildren);
    for (GenApi::INode* node : nodes) {
        // Children that do not offer IValue are left out, so the result can be shorter than the
        // child list.
        if (auto* value = dynamic_cast<GenApi::IValue*>(node))
            features.push_back(value);
    }
}

GenApi::gcstring ArvCategoryNode::ToString(bool, bool) { return {}; }

void ArvCategoryNode::FromString(const GenApi::gcstring&, bool) { ThrowAccess("a category"); }

} // namespace KIVNS
