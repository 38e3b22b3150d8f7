#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Strings, lists and enumeration codes of the GenICam node interfaces. The
// numeric values are the standard ones that callers compare with.
namespace GenICam {

using gcstring = std::string;
using gcstring_vector = std::vector<gcstring>;

} // namespace GenICam

namespace GenApi {

using GenICam::gcstring;
using GenICam::gcstring_vector;

class INode;
class IValue;

using NodeList_t = std::vector<INode*>;
using FeatureList_t = std::vector<IValue*>;
using StringList_t = gcstring_vector;

enum EAccessMode {
    NI = 0, // not implemented
    NA = 1, // not available
    WO = 2,
    RO = 3,
    RW = 4,
    _UndefinedAccesMode = 5
};

enum EVisibility {
    Beginner = 0,
    Expert = 1,
    Guru = 2,
    Invisible = 3,
    _UndefinedVisibility = 99
};

enum EInterfaceType {
    intfIValue = 0,
    intfIBase = 1,
    intfIInteger = 2,
    intfIBoolean = 3,
    intfICommand = 4,
    intfIFloat = 5,
    intfIString = 6,
    intfIRegister = 7,
    intfICategory = 8,
    intfIEnumeration = 9,
    intfIEnumEntry = 10,
    intfIPort = 11
};

enum ERepresentation {
    Linear = 0,
    Logarithmic = 1,
    Boolean = 2,
    PureNumber = 3,
    HexNumber = 4,
    IPV4Address = 5,
    MACAddress = 6,
    _UndefinedRepresentation = 7
};

enum ELinkType {
    ctParentNodes = 0,
    ctReadingChildren = 1,
    ctWritingChildren = 2,
    ctInvalidatingChildren = 3,
    ctDependingNodes = 4,
    ctTerminalNodes = 5,
    ctValueChangingChildren = 6
};

enum ENameSpace {
    Custom = 0,
    Standard = 1,
    _UndefinedNameSpace = 2
};

} // namespace GenApi
