// The package algorithm values in force for this build: the header named by the build setting
// LUMVIK_PACK_VALUES (development values unless the publisher's are supplied).
#pragma once

#ifdef LUMVIK_PACK_VALUES_HEADER
#include LUMVIK_PACK_VALUES_HEADER
#else
#include "pcktool/engine/pack_values_dev.h"
#endif
