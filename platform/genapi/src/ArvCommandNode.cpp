/*
 * Executes a device command under the node lock; setting any text also executes it, while reading
 * it as text throws.
 */
#include "ArvCommandNode.h"

#include "ArvNodeMap.h"

#include <mutex>

namespace KIVNS {

void ArvCommandNode::Execute(bool)
{
    std::lock_guard<GenApi::CLock> guard(Lock());
    CheckWritable();
    GError* error = nullptr;
    arv_gc_command_execute(ARV_GC_COMMAND(m_node), &error);
    Check(error);
    // Comes after Check, so a failed command is not reported to the map.
    m_map.CommandExecuted(m_name);
    Written();
}

bool ArvCommandNode::IsDone(bool) { return true; }

GenApi::gcstring ArvCommandNode::ToString(bool, bool) { ThrowAccess("a command without value"); }

void ArvCommandNode::FromString(const GenApi::gcstring&, bool verify) { Execute(verify); }

} // namespace KIVNS
