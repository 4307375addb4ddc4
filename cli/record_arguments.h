// The search record given on the command line of c, read before any file is opened.
#pragma once

#include <zentrok/search_record.h>

#include "cli/drivers.h"

namespace zentrok {

enum class RecordGiven {
    none,       // no words: the run has no record of its own
    taken,      // *record holds the words' record
    refused,    // the words make no record, and that was told
    no_memory,  // the record could not be held
};

// Reads the words of `given` into *record (parse_record_words), and tells a problem of
// theirs (say_record_words).
RecordGiven take_record_words(RecordArguments given, SearchRecord* record);

}  // namespace zentrok
