// Built against the set algebra layer's include folder alone: the seed layer, which it
// does not use, must not be found.
#include "seed/seed_record.h"
