/*
 * Runs the free-line drag of ODAnyLineTool with its closed flag set.
 */
#include "ODAnyCloseLineTool.h"

ODAnyCloseLineTool::ODAnyCloseLineTool() : ODAnyLineTool(true) {}

ODAnyCloseLineTool::~ODAnyCloseLineTool() = default;
