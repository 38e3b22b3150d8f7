#pragma once

#include "IValue.h"

namespace GenApi {

class ICommand : virtual public IValue {
public:
    virtual void Execute(bool verify = true) = 0;
    virtual bool IsDone(bool verify = true) = 0;

    void operator()() { Execute(); }

protected:
    ~ICommand() override = default;
};

} // namespace GenApi
