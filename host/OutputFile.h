#pragma once
// The output rules live in the common layer, shared with the kit's program files.
#include "platform/common/OutputFile.h"
