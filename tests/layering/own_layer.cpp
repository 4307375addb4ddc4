// Built against the seed layer's include folder alone: a layer's own header is found.
#include "seed/seed_record.h"
