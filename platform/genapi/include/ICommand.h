/*
 * A node that is executed rather than set; completion is asked separately through IsDone, after
 * Execute.
 */
#pragma once

#include "KivExport.h"
#include "IValue.h"

namespace GenApi {

class KIV_EXPORT ICommand : virtual public IValue {
public:
    virtual void Execute(bool verify = true) = 0;
    virtual bool IsDone(bool verify = true) = 0;

    void operator()() { Execute(); }

protected:
    ~ICommand() override = default;
};

} // namespace GenApi
