// How an operation of the library ended.
#pragma once

namespace zentrok {

enum class Status {
    ok,
    // The files read and written.
    read_failed,         // reading the input failed
    write_failed,        // a write, flush, sync, close or rename of the output failed
    no_memory,           // an allocation failed
    scratch_failed,      // the file of sorted positions could not be made, written or read
    // Lists that cannot be packed.
    beyond_reach,      // a listed seed has more digits than 64-bit positions reach
    too_many_classes,  // more classes than a count can hold
    not_in_order,      // a class given to a writer below the one before
    ended_before_numbers,  // a line without digits ends the list before its first number,
                           // and text follows it
    outside_record,        // a listed number lies outside the search record it is packed with
    // Packed files that cannot be read.
    too_short,        // shorter than its info block
    digest_mismatch,  // the stored digest is not that of the code stream
    bad_lead,         // an invalid lead byte in the code stream
    cut_code,         // the code stream ends inside a code
    input_changed,    // the file changed between the digest pass and decoding
    damaged_blocks,   // a compact code stream that does not hold together or is cut short
};

// A short text for `status`, lower case, without a full stop ("digest mismatch"), for a
// log or an error of a caller's own: a distinct text for each status, "unknown status"
// for a value that is none of them. The texts are static: any thread may ask at once.
const char* status_text(Status status);

}  // namespace zentrok
