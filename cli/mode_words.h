// The words of each mode where the messages of one cause differ, for the message table.
#pragma once

#include "cli/messages.h"

namespace zentrok {

// What a count of classes past the writer's limit is told as.
enum class Limit {
    standard_list,   // a list for the standard form: more than kMaxCount, and the way to c
    compact_list,    // a list for the compact form: more than kMaxCompactCount
    standard_file,   // a packed file for the standard form: kept in the compact form
    output,          // the output: more than kMaxCount
};

// A mode's own words where the messages of one cause differ.
struct ModeWords {
    const char* verb;      // Cannot <verb> "<output>" onto itself.
    const char* shortage;  // Not enough memory to <shortage> "<input or output>".
    bool shortage_of_output = false;
    const char* reading = "read";  // "<input>" changed while it was being <reading>; ...
    bool writes_packed = false;    // the output is a packed file: what it may replace
    bool packs_list = false;       // the reach of a list to pack, else of the member walk
    Limit limit = Limit::output;
    bool several_inputs = false;   // a report on a packed file names the one it is of first
    bool digest_told = false;      // l, q: the digest okay is told with the verdict
    bool mismatch_writes_nothing = false;  // a count mismatch: "Nothing was written."
};

// The words of `mode`, static.
const ModeWords& words_of(Mode mode);

}  // namespace zentrok
