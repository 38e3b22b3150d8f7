/*
 * Gives every node an access mode and turns it into yes-or-no tests; the pointer forms ask the
 * node anew on each call and answer false for null.
 */
#pragma once

#include "KivExport.h"
#include "GenApiTypes.h"

namespace GenApi {

// Root of every node interface.
class KIV_EXPORT IBase {
public:
    virtual EAccessMode GetAccessMode() const = 0;

protected:
    // Protected, so outside code cannot delete a node through an IBase pointer.
    virtual ~IBase() = default;
};

// Access-mode tests as GenApi offers them.
inline bool IsReadable(EAccessMode mode) { return mode == RO || mode == RW; }
inline bool IsWritable(EAccessMode mode) { return mode == WO || mode == RW; }
// Only NA and NI are ruled out, so _UndefinedAccesMode passes here though it is neither readable
// nor writable.
inline bool IsAvailable(EAccessMode mode) { return mode != NA && mode != NI; }
inline bool IsImplemented(EAccessMode mode) { return mode != NI; }
inline bool IsReadable(const IBase* node) { return node && IsReadable(node->GetAccessMode()); }
inline bool IsWritable(const IBase* node) { return node && IsWritable(node->GetAccessMode()); }
inline bool IsAvailable(const IBase* node) { return node && IsAvailable(node->GetAccessMode()); }
inline bool IsImplemented(const IBase* node) { return node && IsImplemented(node->GetAccessMode()); }

} // namespace GenApi
