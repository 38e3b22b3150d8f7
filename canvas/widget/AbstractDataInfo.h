#pragma once

// Base of the row records that a checkable row model shows.
struct AbstractDataInfo
{
    virtual ~AbstractDataInfo() = default;
};
