#pragma once

#include "GenApiTypes.h"
#include "KivExport.h"

#include <mutex>

namespace GenApi {

// The lock of a node map. Every node call takes it for its own duration; a
// caller that needs several calls to see one consistent state (a transfer of
// many values, a selector stepped through its values) holds it around them.
class KIV_EXPORT CLock {
public:
    CLock();
    ~CLock();
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    bool Lock();
    void Unlock();
    bool TryLock();

    // So that std::lock_guard and std::unique_lock can hold it.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    std::recursive_mutex m_mutex;
};

class AutoLock {
public:
    explicit AutoLock(CLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~AutoLock() { m_lock.Unlock(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    CLock& m_lock;
};

// A device's set of nodes.
class KIV_EXPORT INodeMap {
public:
    // Every node of the map; the category "Root" comes first, the others
    // follow in the order of the device description.
    virtual void GetNodes(NodeList_t& nodes) const = 0;
    // Null when the map has no node of that name.
    virtual INode* GetNode(const gcstring& name) const = 0;
    virtual gcstring GetDeviceName() const = 0;
    virtual uint32_t GetNumNodes() const = 0;
    virtual CLock& GetLock() const = 0;

protected:
    virtual ~INodeMap() = default;
};

} // namespace GenApi
