#pragma once

#include "GenApi.h"
#include "KivExport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct _ArvGc;

namespace KIVNS {

class ArvNode;

// A node map over an Aravis GenICam document. It takes its own reference on
// the document; every node call holds the map's lock, so the map may be used
// from several threads.
class KIV_EXPORT ArvNodeMap final : public GenApi::INodeMap {
public:
    ArvNodeMap(_ArvGc* genicam, std::string deviceName);
    ~ArvNodeMap() override;
    ArvNodeMap(const ArvNodeMap&) = delete;
    ArvNodeMap& operator=(const ArvNodeMap&) = delete;

    void GetNodes(GenApi::NodeList_t& nodes) const override;
    GenApi::INode* GetNode(const GenApi::gcstring& name) const override;
    GenApi::gcstring GetDeviceName() const override;
    uint32_t GetNumNodes() const override;
    GenApi::CLock& GetLock() const override;

    // Called after every command of the map has executed, with the map's lock
    // held; a GenericException it throws reaches the caller of Execute.
    void SetCommandHook(std::function<void(const std::string& command)> hook);
    void CommandExecuted(const std::string& command) const;

    // How many writes of the named node were taken since the map was made
    // (values set, commands executed), by whatever caller; 0 for a name the
    // map does not hold. A write that threw is not counted.
    uint64_t WriteCount(const std::string& name) const;

    _ArvGc* Genicam() const;
    // The node wrapping an Aravis node of this map, or null.
    ArvNode* Wrap(void* arvNode) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace KIVNS
