#pragma once

#include "GenApi.h"

#include <arv.h>

#include <cstdint>
#include <string>

namespace KIVNS {

class ArvNodeMap;

// A node of an ArvNodeMap. Nodes of other interfaces derive from it; a node
// of this class alone (port, register, plain value) offers INode only.
class ArvNode : public GenApi::INode {
public:
    ArvNode(ArvGcFeatureNode* node, ArvNodeMap& map, GenApi::EInterfaceType type, bool streamable);
    ~ArvNode() override;
    ArvNode(const ArvNode&) = delete;
    ArvNode& operator=(const ArvNode&) = delete;

    GenApi::EAccessMode GetAccessMode() const override;
    GenApi::gcstring GetName(bool fullQualified = false) const override;
    GenApi::ENameSpace GetNameSpace() const override;
    GenApi::EVisibility GetVisibility() const override;
    GenApi::gcstring GetToolTip() const override;
    GenApi::gcstring GetDescription() const override;
    GenApi::gcstring GetDisplayName() const override;
    GenApi::EInterfaceType GetPrincipalInterfaceType() const override;
    bool IsFeature() const override;
    bool IsStreamable() const override;
    void GetChildren(GenApi::NodeList_t& children, GenApi::ELinkType linkType = GenApi::ctReadingChildren) const override;
    bool IsSelector() const override;
    void GetSelectedFeatures(GenApi::FeatureList_t& features) const override;
    GenApi::INodeMap* GetNodeMap() const override;

    ArvGcFeatureNode* Handle() const { return m_node; }
    void MarkFeature() { m_feature = true; }
    // Writes of this node taken so far; read and counted under the map's lock.
    uint64_t Writes() const { return m_writes; }

protected:
    GenApi::CLock& Lock() const;
    // Throw AccessException unless the node can be read / written now.
    void CheckReadable() const;
    void CheckWritable() const;
    [[noreturn]] void ThrowAccess(const char* what) const;
    // Turns an Aravis error of this node into an exception.
    void Check(GError* error) const;
    // Aravis's own text form of the value, for nodes without a typed one.
    std::string ArvValueText() const;
    // Counts a write (a value set, a command executed) that was taken whole.
    void Written() { ++m_writes; }

    ArvGcFeatureNode* m_node;
    ArvNodeMap& m_map;
    std::string m_name;

private:
    GenApi::EAccessMode AccessModeLocked() const;

    GenApi::EInterfaceType m_type;
    bool m_streamable;
    bool m_feature = false;
    uint64_t m_writes = 0;
};

// The IValue part shared by the typed nodes.
template <class I>
class ArvValueNode : public ArvNode, public I {
public:
    using ArvNode::ArvNode;
    GenApi::INode* GetNode() override { return this; }
};

} // namespace KIVNS
