// Built against the record layer's include folder: the seed layer below it is found, the
// packed-file format beside it is not, so the record stays a matter of numbers and classes.
#include "seed/class_members.h"
#include "format/packed_file.h"
