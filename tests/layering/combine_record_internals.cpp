// Built against the set algebra layer's include folder: the record layer's public calls
// (<zentrok/search_record.h>, <zentrok/record_coverage.h>) are all it uses of the record,
// and the record layer's own headers must not be found.
#include "record/record_math.h"
