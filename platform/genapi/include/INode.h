#pragma once

#include "KivExport.h"
#include "IBase.h"

namespace GenApi {

class INodeMap;

// One node of a node map. Nodes belong to their node map and live as long
// as it does.
class KIV_EXPORT INode : virtual public IBase {
public:
    virtual gcstring GetName(bool fullQualified = false) const = 0;
    virtual ENameSpace GetNameSpace() const = 0;
    virtual EVisibility GetVisibility() const = 0;
    virtual gcstring GetToolTip() const = 0;
    virtual gcstring GetDescription() const = 0;
    virtual gcstring GetDisplayName() const = 0;
    virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
    // Reachable from the category "Root" through categories.
    virtual bool IsFeature() const = 0;
    virtual bool IsStreamable() const = 0;
    // ctReadingChildren gives the features of a category; ctDependingNodes
    // gives the features a selector selects. Other link types give no nodes.
    virtual void GetChildren(NodeList_t& children, ELinkType linkType = ctReadingChildren) const = 0;
    virtual bool IsSelector() const = 0;
    virtual void GetSelectedFeatures(FeatureList_t& features) const = 0;
    virtual INodeMap* GetNodeMap() const = 0;

protected:
    ~INode() override = default;
};

} // namespace GenApi
