#pragma once

// The node interfaces of a device, as GenICam GenApi names them.
#include "GenApiTypes.h"
#include "GenICamException.h"
#include "IBase.h"
#include "IBoolean.h"
#include "ICategory.h"
#include "ICommand.h"
#include "IEnumEntry.h"
#include "IEnumeration.h"
#include "IFloat.h"
#include "IInteger.h"
#include "INode.h"
#include "INodeMap.h"
#include "IString.h"
#include "IValue.h"
#include "Pointer.h"
