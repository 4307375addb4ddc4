// Built against the seed layer's include folder alone: a header of a layer above it must
// not be found, so that no engine file can include upwards.
#include "compress/pack.h"
