/*
 * Stands in for a device's node map by implementing the GenApi interfaces over a single in-memory
 * bool. The map owns its node through a unique_ptr and hands out raw pointers, so a pointer from
 * GetNodes or GetNode is valid only while the map lives. The node reports itself as a
 * readable-writable, streamable feature, which lets it pass a filter that looks for such nodes.
 */
#pragma once

#include "GenApi.h"

#include <memory>
#include <string>

// A node map holding one boolean feature, for the filter-driver check.
class FakeBooleanNode : public GenApi::INode, public GenApi::IBoolean {
public:
    FakeBooleanNode(std::string name, bool value) : m_name(std::move(name)), m_value(value) {}

    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    GenICam::gcstring GetName(bool) const override { return m_name; }
    GenApi::ENameSpace GetNameSpace() const override { return GenApi::Custom; }
    GenApi::EVisibility GetVisibility() const override { return GenApi::Beginner; }
    GenICam::gcstring GetToolTip() const override { return {}; }
    GenICam::gcstring GetDescription() const override { return {}; }
    GenICam::gcstring GetDisplayName() const override { return m_name; }
    GenApi::EInterfaceType GetPrincipalInterfaceType() const override { return GenApi::intfIBoolean; }
    bool IsFeature() const override { return true; }
    bool IsStreamable() const override { return true; }
    void GetChildren(GenApi::NodeList_t& children, GenApi::ELinkType) const override { children.clear(); }
    bool IsSelector() const override { return false; }
    void GetSelectedFeatures(GenApi::FeatureList_t& features) const override { features.clear(); }
    // Null even when a FakeNodeMap holds the node, so code cannot walk from the node back to its
    // map.
    GenApi::INodeMap* GetNodeMap() const override { return nullptr; }

    GenApi::INode* GetNode() override { return this; }
    // Gives "1" or "0", so a file that says "False" for this node did not take its text from here
    // unchanged.
    GenICam::gcstring ToString(bool, bool) override { return m_value ? "1" : "0"; }
    // Only the exact text "1" means true; "True" or an empty string sets false without an error.
    void FromString(const GenICam::gcstring& value, bool) override { m_value = value == "1"; }
    void SetValue(bool value, bool) override { m_value = value; }
    bool GetValue(bool, bool) const override { return m_value; }

private:
    std::string m_name;
    bool m_value;
};

class FakeNodeMap : public GenApi::INodeMap {
public:
    // Without a node the map is empty: GetNodes clears the list, GetNumNodes gives 0 and GetNode
    // gives null.
    explicit FakeNodeMap(std::unique_ptr<FakeBooleanNode> node = nullptr) : m_node(std::move(node)) {}
    ~FakeNodeMap() override = default;

    void GetNodes(GenApi::NodeList_t& nodes) const override
    {
        nodes.clear();
        if (m_node)
            nodes.push_back(m_node.get());
    }
    GenApi::INode* GetNode(const GenICam::gcstring& name) const override
    {
        return m_node && m_node->GetName(false) == name ? static_cast<GenApi::INode*>(m_node.get()) : nullptr;
    }
    GenICam::gcstring GetDeviceName() const override { return "fake"; }
    uint32_t GetNumNodes() const override { return m_node ? 1u : 0u; }
    GenApi::CLock& GetLock() const override { return m_lock; }

private:
    std::unique_ptr<FakeBooleanNode> m_node;
    // Mutable because the const GetLock has to hand out a non-const reference.
    mutable GenApi::CLock m_lock;
};
