#pragma once

#include "ArvNode.h"

namespace KIVNS {

class ArvCommandNode final : public ArvValueNode<GenApi::ICommand> {
public:
    using ArvValueNode::ArvValueNode;

    void Execute(bool verify = true) override;
    // The simulated and Aravis commands complete within Execute.
    bool IsDone(bool verify = true) override;
    GenApi::gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    // Executes the command, whatever the text.
    void FromString(const GenApi::gcstring& value, bool verify = true) override;
};

} // namespace KIVNS
