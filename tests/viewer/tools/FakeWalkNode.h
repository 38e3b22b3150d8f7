/*
 * Lets a test build a graph of GenApi nodes by hand and give it to code that walks such graphs.
 * FakeWalkTree::make() creates and owns the nodes, add() links one below another, and a walk gets
 * the links back from GetChildren(). The links are plain pointers, so the tree has to outlive each
 * use of its nodes.
 */
#pragma once

#include "GenApi.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A hand-made node for walks over shapes the simulated cameras do not have.
// Every node offers the integer interface; the walk goes by the principal
// interface type. throwOnVisibility makes the first call fail as a broken
// device would.
class FakeWalkNode : public GenApi::INode, public GenApi::IInteger {
public:
    FakeWalkNode(std::string name, GenApi::EInterfaceType type, int64_t value = 0,
                 GenApi::ERepresentation rep = GenApi::Linear)
        : m_name(std::move(name)), m_type(type), m_value(value), m_rep(rep)
    {
    }

    // Returns the child and not this node, so chained calls go one level deeper each time. Nothing
    // checks for repeats, so a node can be put below two parents or even below itself.
    FakeWalkNode* add(FakeWalkNode* child)
    {
        m_children.push_back(child);
        return child;
    }

    GenApi::EAccessMode access = GenApi::RW;
    GenApi::EVisibility visibility = GenApi::Beginner;
    bool throwOnVisibility = false;

    GenApi::EAccessMode GetAccessMode() const override { return access; }
    GenICam::gcstring GetName(bool) const override { return m_name; }
    GenApi::ENameSpace GetNameSpace() const override { return GenApi::Custom; }
    GenApi::EVisibility GetVisibility() const override
    {
        // Thrown on each call for as long as the flag is set.
        if (throwOnVisibility)
            throw GenICam::AccessException("device gone");
        return visibility;
    }
    GenICam::gcstring GetToolTip() const override { return {}; }
    GenICam::gcstring GetDescription() const override { return {}; }
    GenICam::gcstring GetDisplayName() const override { return m_name; }
    GenApi::EInterfaceType GetPrincipalInterfaceType() const override { return m_type; }
    bool IsFeature() const override { return true; }
    bool IsStreamable() const override { return false; }
    // Links are given only for ctReadingChildren; for another link type the node looks like a
    // leaf. The list is cleared first, so entries the caller had in it do not remain.
    void GetChildren(GenApi::NodeList_t& children, GenApi::ELinkType link) const override
    {
        children.clear();
        if (link == GenApi::ctReadingChildren)
            children.assign(m_children.begin(), m_children.end());
    }
    bool IsSelector() const override { return false; }
    void GetSelectedFeatures(GenApi::FeatureList_t& features) const override { features.clear(); }
    // There is no map behind these nodes, so they suit only code that can do without one.
    GenApi::INodeMap* GetNodeMap() const override { return nullptr; }

    GenApi::INode* GetNode() override { return this; }
    GenICam::gcstring ToString(bool, bool) override { return std::to_string(m_value); }
    // Text is ignored; the value changes through SetValue(), which checks neither range nor access
    // mode.
    void FromString(const GenICam::gcstring&, bool) override {}
    void SetValue(int64_t value, bool) override { m_value = value; }
    int64_t GetValue(bool, bool) override { return m_value; }
    int64_t GetMin() override { return INT64_MIN; }
    int64_t GetMax() override { return INT64_MAX; }
    int64_t GetInc() override { return 1; }
    GenApi::ERepresentation GetRepresentation() override { return m_rep; }
    GenICam::gcstring GetUnit() const override { return {}; }

private:
    std::string m_name;
    GenApi::EInterfaceType m_type;
    int64_t m_value;
    GenApi::ERepresentation m_rep;
    std::vector<GenApi::INode*> m_children;
};

// Owns a tree of fake nodes.
struct FakeWalkTree {
    // The returned pointer stays valid as the vector grows, because only the owning pointers move.
    // The node has no parent until add() is called.
    FakeWalkNode* make(std::string name, GenApi::EInterfaceType type, int64_t value = 0,
                       GenApi::ERepresentation rep = GenApi::Linear)
    {
        nodes.push_back(std::make_unique<FakeWalkNode>(std::move(name), type, value, rep));
        return nodes.back().get();
    }
    std::vector<std::unique_ptr<FakeWalkNode>> nodes;
};
