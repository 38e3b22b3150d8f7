/*
 * Gives the DriverToolRunner destructor its one out-of-line, defaulted definition.
 */
#include "DriverToolRunner.h"

DriverToolRunner::~DriverToolRunner() = default;
