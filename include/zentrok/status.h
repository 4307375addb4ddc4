// How an operation of the library or the program ended. The program turns a status into
// its message in one place per mode.
#pragma once

namespace zentrok {

enum class Status {
    ok,
    // The files the program is given.
    input_open_failed,   // the input cannot be opened
    input_unreadable,    // the input is a device, a folder or a pipe where none will do
    same_file,           // the output names the input
    packed_input,        // a list to pack that is a packed file
    compressed_input,    // a list to pack that is a compressed file (gzip, xz, ...)
    output_open_failed,  // the output (or its temporary file) cannot be created
    output_exists,       // something is at the path of an output that must be new
    read_failed,         // reading the input failed
    write_failed,        // a write, flush, sync, close or rename of the output failed
    no_memory,           // an allocation failed
    scratch_failed,      // the file of sorted positions could not be made, written or read
    // Lists that cannot be packed.
    beyond_reach,      // a listed seed has more digits than 64-bit positions reach
    too_many_classes,  // more classes than a count can hold
    not_in_order,      // a class given to a writer below the one before
    // Packed files that cannot be read.
    too_short,        // shorter than its info block
    digest_mismatch,  // the stored digest is not that of the code stream
    bad_lead,         // an invalid lead byte in the code stream
    cut_code,         // the code stream ends inside a code
    input_changed,    // the file changed between the digest pass and decoding
};

// A short text for `status`, lower case, without a full stop ("digest mismatch"), for a
// log or an error of a caller's own: a distinct text for each status, "unknown status"
// for a value that is none of them. The texts are static: any thread may ask at once.
const char* status_text(Status status);

}  // namespace zentrok
